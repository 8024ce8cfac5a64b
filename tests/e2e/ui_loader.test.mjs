// The real page shell (index.html with its style sheet, script loader and module, as the app
// embeds them) in Chromium: the module is fetched once, checked against the page's integrity
// value, and still starts when it is not served as application/wasm.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./lib/browser.mjs";
import { startStaticServer } from "./lib/static_server.mjs";

const dist = process.env.MIREVEL_BINARY_DIR
  ? path.join(process.env.MIREVEL_BINARY_DIR, "backend/context/dist")
  : null;
const skip =
  !(dist && existsSync(path.join(dist, "index.html"))) && "the embedded assets are not built";

// The start-up commands are answered by a stand-in shell: none of them matter here.
const fakeShell = `window.__MIREVEL__ = { invoke: () => new Promise(() => {}) };`;

let server;
let browser;
let moduleHref;

before(async () => {
  if (skip) return;
  const index = readFileSync(path.join(dist, "index.html"), "utf8");
  moduleHref = index.match(/fetch\("([^"]+\.wasm)"/)[1];
  server = await startStaticServer({ root: dist });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens index.html in a fresh page; `module` replaces the module's response when given.
async function open({ module } = {}) {
  const page = await browser.context.newPage();
  const messages = [];
  page.on("console", (m) =>
    messages.push({ type: m.type(), text: m.text(), url: m.location().url })
  );
  await page.addInitScript(fakeShell);
  let moduleRequests = 0;
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === moduleHref) moduleRequests++;
  });
  if (module) await page.route(`**${moduleHref}`, (route) => route.fulfill(module));
  await page.goto(`${server.url}/index.html`);
  return { page, messages, moduleRequests: () => moduleRequests };
}

const mounted = (page) =>
  page.waitForSelector("body > div.app", { state: "attached", timeout: 15_000 }).then(() => true);

test("the page starts the UI and fetches the module only once", { skip }, async () => {
  const { page, messages, moduleRequests } = await open();
  assert.equal(await mounted(page), true);
  assert.equal(await page.evaluate(() => typeof window.wasmBindings), "object");
  assert.equal(moduleRequests(), 1, "the module was fetched again");
  // Chromium's own note about the page markup (the page has no icon) is not the loader's.
  const own = messages.filter(
    (m) => (m.type === "error" || m.type === "warning") && !/favicon\.ico$/.test(m.url)
  );
  assert.deepEqual(own, []);
  await page.close();
});

test("a module whose bytes do not match the integrity value never runs", { skip }, async () => {
  // Still a valid module (one character of the embedded style sheet changed), so only the
  // integrity check can stop it.
  const bytes = readFileSync(path.join(dist, moduleHref));
  const at = bytes.indexOf(Buffer.from("Dark theme"));
  assert.ok(at > 0, "marker text not found in the module");
  const tampered = Buffer.from(bytes);
  tampered[at] = "d".charCodeAt(0);
  const { page } = await open({ module: { body: tampered, contentType: "application/wasm" } });
  // The page's fetch of the module is refused: from then on nothing can start it.
  const fetched = await page.evaluate(() =>
    window.mirevelUiModule.then(
      () => "fetched",
      (e) => e.name
    )
  );
  assert.equal(fetched, "TypeError", "the module's fetch was not refused");
  assert.equal(await page.evaluate(() => document.body.children.length), 0);
  assert.equal(await page.evaluate(() => typeof window.wasmBindings), "undefined");
  await page.close();
});

test("a module served with another content type starts after one warning", { skip }, async () => {
  const body = readFileSync(path.join(dist, moduleHref));
  const { page, messages } = await open({
    module: { body, contentType: "application/octet-stream" },
  });
  assert.equal(await mounted(page), true);
  const warnings = messages.filter(
    (m) => m.type === "warning" && /not served as application\/wasm/.test(m.text)
  );
  assert.equal(warnings.length, 1);
  await page.close();
});
