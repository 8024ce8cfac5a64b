// The hostile-styles table (lib/hostile_styles.mjs) in Chromium against the real back end: the
// development server serves the UI, the test database holds a novel whose chapters are the
// documents, and the scripted file picker hands the same documents over as local .html files
// and EPUBs. Confined, no document changes, hides or covers anything of the app outside its own
// box; the control (test builds only: the markup inserted as it is, the box not contained) shows
// that each document does reach the app when nothing stops it.
import { describe, test } from "node:test";
import path from "node:path";
import { screenshotDir, withCatalogue } from "./lib/browser.mjs";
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
import { skipReason } from "./lib/seeded.mjs";

const skip = skipReason({ testHooks: true });

const seeded = seededFixtures("mirevel-styles-", fixtureOptions, skip);

// One run of the whole table on a fresh server and browser; `confined` says whether the app's
// protections are on (the control clicks Back by script).
async function run({ confined }) {
  const env = { MIREVEL_MONGODB_URI: seeded.db.uri, MIREVEL_TEST_PICKS: seeded.fixtures.picks };
  const prepare = (browser) => !confined && browser.context.addInitScript(uncontainedScript);
  return withCatalogue(
    { tempPrefix: "mirevel-styles-", env },
    async ({ page, clickAt: click }) => {
      const evaluate = (fn, arg) => page.evaluate(fn, arg);
      const results = [];
      for (const p of paths) {
        results.push(...(await walkCases(evaluate, p, seeded.fixtures, { click, confined })));
        if (confined && p === "reader") {
          // The last case's view as the reader saw it, for a look.
          await page.screenshot({
            path: path.join(await screenshotDir(), "hostile_styles_chromium_detail.png"),
          });
        }
      }
      return results;
    },
    { prepare }
  );
}

describe("the table confined and unconfined, side by side", { concurrency: true }, () => {
  test("no document changes, hides or covers the app outside its box, in either reader", {
    skip,
    timeout: 600_000,
  }, async () => {
    const results = await run({ confined: true });
    record(path.join(await screenshotDir(), "hostile_styles_chromium_confined.json"), results);
    assertConfined(results, confinedFaults, "confined");
  });

  test("control: unconfined, the documents reach the app", { skip, timeout: 600_000 }, async () => {
    const results = await run({ confined: false });
    record(path.join(await screenshotDir(), "hostile_styles_chromium_control.json"), results);
    assertConfined(results, (r, plain) => controlFaults(r, plain, "chromium"), "control");
  });
});
