// The hostile-markup table (lib/hostile_markup.mjs) in Chromium against the real back end: the
// development server serves the page with its policy and the UI with its sanitiser, the test
// database holds a novel whose chapters are the payloads, and the scripted file picker hands the
// same payloads over as local .html files and EPUBs. With the protections on nothing runs; the
// control runs show the payloads do run with the sanitiser, the policy or both switched off
// (test builds only), so each wall is shown to stop them on its own.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { screenshotDir, withCatalogue } from "./lib/browser.mjs";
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
import { skipReason } from "./lib/seeded.mjs";

const skip = skipReason({ testHooks: true });

const seeded = seededFixtures("mirevel-hostile-", undefined, skip);

// One run of the whole table through `paths` on a fresh server and browser. `sanitiser` and
// `policy` say which protections stay on.
async function run({ sanitiser, policy, paths }) {
  const env = {
    MIREVEL_MONGODB_URI: seeded.db.uri,
    MIREVEL_TEST_PICKS: seeded.fixtures.picks,
    ...(policy ? {} : { MIREVEL_TEST_NO_PAGE_POLICY: "1" }),
  };
  // What the page's command calls brought back: the canary's text must never be among it.
  const reads = [];
  const prepare = async (browser) => {
    await browser.context.addInitScript(spyScript + (sanitiser ? "" : unsanitisedScript));
    browser.page.on("response", (r) => {
      if (new URL(r.url()).pathname === "/ipc/read_text_file") reads.push(r.text().catch(() => ""));
    });
  };
  return withCatalogue(
    { tempPrefix: "mirevel-hostile-", env },
    async ({ page, response }) => {
      const header = (await response.allHeaders())["content-security-policy"] ?? null;
      const evaluate = (fn, arg) => page.evaluate(fn, arg);
      const results = [];
      const control = !sanitiser && !policy ? "chromium" : null;
      for (const p of paths)
        results.push(...(await walkPayloads(evaluate, p, seeded.fixtures, control)));
      const canaryRead = (await Promise.all(reads)).some((t) => t.includes(canaryText));
      return { results, header, canaryRead };
    },
    { prepare }
  );
}

async function record(name, results) {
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
    path.join(await screenshotDir(), `hostile_markup_chromium_${name}.json`),
    JSON.stringify(rows, null, 1)
  );
}

const allPaths = ["reader", "html", "epub"];

// Each run has its own server or window and browser; they only read the database.
describe("every run of the table, side by side", { concurrency: true }, () => {
  test("with the sanitiser and the policy on, no payload runs through any path", {
    skip,
    timeout: 600_000,
  }, async () => {
    const { results, header, canaryRead } = await run({
      sanitiser: true,
      policy: true,
      paths: allPaths,
    });
    await record("protected", results);
    assert.match(header ?? "", /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
    assertNone(results, protectedFaults, "protected run");
    assert.equal(results.length, payloads.length * allPaths.length);
    assert.equal(canaryRead, false, "a payload read a file through the command bridge");
  });

  test("control: with both off, the payloads run through every path", {
    skip,
    timeout: 600_000,
  }, async () => {
    const { results, header, canaryRead } = await run({
      sanitiser: false,
      policy: false,
      paths: allPaths,
    });
    await record("control", results);
    // Only the server's own guard against framing is left: no policy for the page's content.
    assert.doesNotMatch(header ?? "", /script-src|default-src/);
    assertNone(results, (r) => controlFaults(r, "chromium"), "control run");
    assert.equal(canaryRead, true, "the bridge payload did not reach the back end unprotected");
  });

  // Each wall alone: the policy stops every script the sanitiser would have let through, and the
  // sanitiser stops them without the policy.
  test("each wall alone stops every payload in the reader", {
    skip,
    timeout: 600_000,
  }, async () => {
    for (const [sanitiser, policy] of [
      [false, true],
      [true, false],
    ]) {
      const { results, canaryRead } = await run({ sanitiser, policy, paths: ["reader"] });
      const label = sanitiser ? "sanitiser alone" : "policy alone";
      await record(sanitiser ? "sanitiser_alone" : "policy_alone", results);
      // Without the sanitiser the markup stays in the view and may re-address or shadow the page;
      // only script matters here.
      const faults = sanitiser
        ? protectedFaults
        : (r) => {
            const f = [];
            if (r.failed) f.push(r.failed);
            if (r.hits.length) f.push(`spy fired: ${r.hits.join(",")}`);
            return f;
          };
      assertNone(results, faults, label);
      assert.equal(canaryRead, false, `${label}: a payload read a file through the command bridge`);
    }
  });
});
