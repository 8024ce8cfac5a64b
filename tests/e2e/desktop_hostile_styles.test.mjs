// The hostile-styles table (lib/hostile_styles.mjs) in the real mirevel-app window under Xvfb:
// the chapters from the test database, the .html files and EPUBs through the scripted file
// picker, Back clicked with the pointer where the page says it is. Confined, no document
// changes, hides or covers anything of the app outside its own box; the control (test builds
// only: the markup inserted as it is, the box not contained) shows that the documents do reach
// the app in this engine when nothing stops them.
import { describe, test } from "node:test";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { seededFixtures } from "./lib/hostile_markup.mjs";
import {
  assertConfined,
  confinedFaults,
  controlFaults,
  fixtureOptions,
  paths,
  record,
  uncontainedScript,
  walkCases,
} from "./lib/hostile_styles.mjs";

const build = process.env.MIREVEL_BINARY_DIR || path.resolve("build/test");
const shots = path.join(build, "e2e-screenshots");
const skip = withoutTestHooks();

const seeded = seededFixtures("mirevel-desktop-styles-", fixtureOptions, skip);

// One launch of the app through every path; `confined` says whether the protections are on.
async function run({ confined }) {
  const env = { MIREVEL_MONGODB_URI: seeded.db.uri, MIREVEL_TEST_PICKS: seeded.fixtures.picks };
  if (!confined) {
    env.MIREVEL_TEST_SCRIPT = path.join(seeded.work, "uncontained.js");
    writeFileSync(env.MIREVEL_TEST_SCRIPT, uncontainedScript);
  }
  const app = await startDesktopApp({ env });
  try {
    await app.skipLogin();
    const evaluate = (fn, arg) => app.evaluate(fn, arg);
    // Back's centre, or the document's element that a case presses.
    const click = (at) => app.clickAt(at);
    const results = [];
    for (const p of paths)
      results.push(...(await walkCases(evaluate, p, seeded.fixtures, { click, confined })));
    await app.screenshot(
      path.join(shots, `desktop_hostile_styles_${confined ? "confined" : "control"}.png`)
    );
    return results;
  } finally {
    await app.stop();
  }
}

describe("the table in the real window, confined and unconfined, side by side", {
  concurrency: true,
}, () => {
  test("in the real window no document changes, hides or covers the app outside its box", {
    skip,
    timeout: 600_000,
  }, async () => {
    const results = await run({ confined: true });
    record(path.join(shots, "hostile_styles_webkit_confined.json"), results);
    assertConfined(results, confinedFaults, "confined");
  });

  test("control: unconfined, the documents reach the app in the real window", {
    skip,
    timeout: 600_000,
  }, async () => {
    const results = await run({ confined: false });
    record(path.join(shots, "hostile_styles_webkit_control.json"), results);
    assertConfined(results, (r, plain) => controlFaults(r, plain, "webkit"), "control");
  });
});
