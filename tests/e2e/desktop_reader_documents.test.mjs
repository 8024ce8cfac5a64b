// The reader-documents table (lib/reader_documents.mjs) in the real mirevel-app window under
// Xvfb: the chapters from the test database, the .html files and EPUBs through the scripted file
// picker; links and Back are clicked with the real pointer where the page says they are.
import { test } from "node:test";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { seededFixtures } from "./lib/hostile_markup.mjs";
import { appStyleAddress, assertKept, fixtureOptions, walkCases } from "./lib/reader_documents.mjs";
import { binaryDir } from "./lib/seeded.mjs";

const shots = path.join(binaryDir, "e2e-screenshots");
const style = appStyleAddress(binaryDir);
const skip = withoutTestHooks() || (!style && `no UI page in ${binaryDir}`);

const seeded = seededFixtures("mirevel-desktop-documents-", fixtureOptions(style), skip);

test("in the real window every document keeps the reader in the app and keeps its own look", {
  skip,
  timeout: 600_000,
}, async () => {
  const app = await startDesktopApp({
    env: { MIREVEL_MONGODB_URI: seeded.db.uri, MIREVEL_TEST_PICKS: seeded.fixtures.picks },
  });
  try {
    await app.skipLogin();
    const evaluate = (fn, arg) => app.evaluate(fn, arg);
    const click = (at) => app.clickAt(at);
    const results = [];
    for (const p of ["reader", "html", "epub"]) {
      results.push(...(await walkCases(evaluate, p, seeded.fixtures, click)));
    }
    await app.screenshot(path.join(shots, "desktop_reader_documents.png"));
    assertKept(results, "webkit");
  } finally {
    await app.stop();
  }
});
