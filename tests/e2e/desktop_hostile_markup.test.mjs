// The hostile-markup table (lib/hostile_markup.mjs) in the real mirevel-app window under Xvfb:
// the page comes from the app's own scheme with its policy header, the chapters from the test
// database, the .html files and EPUBs through the scripted file picker. With the protections on
// nothing runs and no payload reaches the command bridge; the control run (test builds only:
// the page policy and the sanitiser switched off) shows the same payloads do run in this engine,
// and a run with the policy alone shows that the web view enforces it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import {
  assertNone,
  canaryText,
  controlFaults,
  payloads,
  protectedFaults,
  spyScript,
  unsanitisedScript,
  seededFixtures,
  walkPayloads,
} from "./lib/hostile_markup.mjs";

const build = process.env.MIREVEL_BINARY_DIR || path.resolve("build/test");
const shots = path.join(build, "e2e-screenshots");
const skip = withoutTestHooks();

const seeded = seededFixtures("mirevel-desktop-hostile-", undefined, skip);

const allPaths = ["reader", "html", "epub"];

// One launch of the app through `paths`; `sanitiser` and `policy` say which protections stay on.
async function run({ sanitiser, policy, paths }) {
  const name = `spy-${sanitiser ? "s" : ""}${policy ? "p" : ""}.js`;
  const script = path.join(seeded.work, name);
  writeFileSync(script, spyScript + (sanitiser ? "" : unsanitisedScript));
  const app = await startDesktopApp({
    env: {
      MIREVEL_MONGODB_URI: seeded.db.uri,
      MIREVEL_TEST_PICKS: seeded.fixtures.picks,
      MIREVEL_TEST_SCRIPT: script,
      ...(policy ? {} : { MIREVEL_TEST_NO_PAGE_POLICY: "1" }),
    },
  });
  try {
    await app.waitFor(".login-view .skip-login-btn", { timeout: 120_000 });
    // The policy is in force exactly when eval is refused.
    const enforced = await app.evaluate(() => {
      try {
        // biome-ignore lint/security/noGlobalEval: whether the page's policy refuses eval
        eval("1");
        return false;
      } catch (e) {
        return e instanceof EvalError;
      }
    });
    await app.click(".skip-login-btn");
    await app.waitFor(".catalog-view", { timeout: 60_000 });
    const evaluate = (fn, arg) => app.evaluate(fn, arg);
    const results = [];
    const control = !sanitiser && !policy ? "webkit" : null;
    for (const p of paths)
      results.push(...(await walkPayloads(evaluate, p, seeded.fixtures, control)));
    const label =
      sanitiser && policy ? "protected" : !sanitiser && !policy ? "control" : "policy_alone";
    await app.screenshot(path.join(shots, `desktop_hostile_markup_${label}.png`));
    const canaryRead = app.ipcLines().some((l) => l.includes(canaryText));
    return { results, enforced, canaryRead };
  } finally {
    await app.stop();
  }
}

function record(name, results) {
  const rows = results.map((r) => ({
    path: r.path,
    id: r.payload.id,
    what: r.payload.what,
    state: r.state,
    hits: r.hits,
    leftovers: r.leftovers,
    integrity: r.integrity,
  }));
  writeFileSync(
    path.join(shots, `hostile_markup_webkit_${name}.json`),
    JSON.stringify(rows, null, 1)
  );
}

// Each run has its own server or window and browser; they only read the database.
describe("every run of the table in the real window, side by side", { concurrency: true }, () => {
  test("in the real window no payload runs through any path", {
    skip,
    timeout: 600_000,
  }, async () => {
    const { results, enforced, canaryRead } = await run({
      sanitiser: true,
      policy: true,
      paths: allPaths,
    });
    record("protected", results);
    assert.equal(enforced, true, "the page policy is not in force");
    assertNone(results, protectedFaults, "protected run");
    assert.equal(results.length, payloads.length * allPaths.length);
    assert.equal(canaryRead, false, "a payload read a file through the command bridge");
  });

  test("control: unprotected, the payloads run in the real window", {
    skip,
    timeout: 600_000,
  }, async () => {
    const { results, enforced, canaryRead } = await run({
      sanitiser: false,
      policy: false,
      paths: allPaths,
    });
    record("control", results);
    assert.equal(enforced, false);
    assertNone(results, (r) => controlFaults(r, "webkit"), "control run");
    assert.equal(canaryRead, true, "the bridge payload did not reach the back end unprotected");
  });

  // The web view honours the policy that the app's scheme sends: with the sanitiser off, the policy
  // alone keeps every payload's script from running.
  test("the policy alone stops every payload in the real window", {
    skip,
    timeout: 600_000,
  }, async () => {
    const { results, enforced, canaryRead } = await run({
      sanitiser: false,
      policy: true,
      paths: ["reader"],
    });
    record("policy_alone", results);
    assert.equal(enforced, true, "the page policy is not in force");
    assertNone(
      results,
      (r) => (r.failed ? [r.failed] : r.hits.length ? [`spy fired: ${r.hits.join(",")}`] : []),
      "policy alone"
    );
    assert.equal(canaryRead, false, "a payload read a file through the command bridge");
  });
});
