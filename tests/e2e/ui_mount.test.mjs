// The built web UI module loads in real Chromium and mounts its root element.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { launchBrowser, screenshotDir } from "./lib/browser.mjs";
import { startStaticServer } from "./lib/static_server.mjs";

const uiDir = process.env.MIREVEL_UI_DIR;

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>ui mount</title>
<link rel="icon" href="data:,">
<style>div.app { min-height: 120px; border: 4px solid #2a6; margin: 16px; }</style>
</head><body>
<script src="/mirevel_ui.js"></script>
<script>
  window.uiReady = MirevelUi().then(() => true, (e) => { window.uiError = String(e); return false; });
</script>
</body></html>`;

let server;
let browser;

before(async () => {
  if (!uiDir) return;
  server = await startStaticServer({ pages: { "/": PAGE, "/index.html": PAGE }, root: uiDir });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test("the UI module mounts div.app into the body", {
  skip: !uiDir && "MIREVEL_UI_DIR not set",
}, async () => {
  for (const f of ["mirevel_ui.js", "mirevel_ui.wasm"])
    assert.ok(existsSync(path.join(uiDir, f)), `${f} missing in ${uiDir}: build the UI first`);

  const { page, errors } = browser;
  await page.goto(`${server.url}/`);
  const ready = await page.evaluate(() => window.uiReady);
  assert.equal(ready, true, await page.evaluate(() => window.uiError));
  await page.waitForSelector("body > div.app", { state: "attached", timeout: 10_000 });
  assert.equal(await page.locator("body > div.app").count(), 1);

  const shot = path.join(await screenshotDir(), "ui_mount.png");
  await page.screenshot({ path: shot });
  assert.deepEqual(errors, []);
});
