// The reader-documents table (lib/reader_documents.mjs) in Chromium against the real back end:
// the development server serves the UI, the test database holds a novel whose chapters are the
// documents, and the scripted file picker hands the same documents over as local .html files
// and EPUBs. Links are clicked with the real pointer.
import { test } from "node:test";
import path from "node:path";
import { screenshotDir, withCatalogue } from "./lib/browser.mjs";
import { seededFixtures } from "./lib/hostile_markup.mjs";
import { appStyleAddress, assertKept, fixtureOptions, walkCases } from "./lib/reader_documents.mjs";
import { binaryDir, skipReason } from "./lib/seeded.mjs";

const style = appStyleAddress(binaryDir);
const skip = skipReason({ testHooks: true }) || (!style && `no UI page in ${binaryDir}`);

const seeded = seededFixtures("mirevel-documents-", fixtureOptions(style), skip);

test("every document keeps the reader in the app and keeps its own look, in either reader", {
  skip,
  timeout: 600_000,
}, async () => {
  const env = { MIREVEL_MONGODB_URI: seeded.db.uri, MIREVEL_TEST_PICKS: seeded.fixtures.picks };
  await withCatalogue({ tempPrefix: "mirevel-documents-", env }, async ({ page, clickAt }) => {
    const evaluate = (fn, arg) => page.evaluate(fn, arg);
    const results = [];
    for (const p of ["reader", "html", "epub"]) {
      results.push(...(await walkCases(evaluate, p, seeded.fixtures, clickAt)));
    }
    await page.screenshot({
      path: path.join(await screenshotDir(), "reader_documents_chromium.png"),
    });
    assertKept(results, "chromium");
  });
});
