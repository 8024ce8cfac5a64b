// What the UI tests add to the shared browser harness (lib/): a test page that loads the built
// UI, through the same script loader the app embeds (with its HTML sanitiser), on a fake shell
// object whose command answers the test controls.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser, screenshotDir } from "../lib/browser.mjs";
import { startStaticServer } from "../lib/static_server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const repo = path.resolve(here, "../../..");

// The asset packer's copy of the embedded files (index.html, the loader, the module).
export function distDir() {
  const builds = [process.env.MIREVEL_BINARY_DIR, path.join(repo, "build/test")].filter(Boolean);
  const candidates = builds.map((b) => path.join(b, "backend/context/dist"));
  const found = candidates.find((d) => existsSync(path.join(d, "index.html")));
  if (!found) throw new Error(`built UI assets not found in ${candidates.join(", ")}`);
  return found;
}

// The emscripten build of the module alone (its glue without the loader).
export function moduleDir() {
  const candidates = [
    process.env.MIREVEL_UI_DIR,
    path.join(repo, "build/test/ui-wasm"),
    path.join(repo, "build/wasm"),
  ].filter(Boolean);
  const found = candidates.find((d) => existsSync(path.join(d, "mirevel_ui.wasm")));
  if (!found) throw new Error(`built UI module not found in ${candidates.join(", ")}`);
  return found;
}

// The fake shell: every call is recorded; answers are given by the test, either queued ahead
// per command (`auto`) or settled later for the oldest pending call of a command. With
// `textShell`, it also has invokeText, which gives each answer as JSON text (as the real bridge
// does), and counts its calls in __viaText.
const fakeShell = (textShell) => `
  window.__calls = [];
  window.__pending = {};
  window.__auto = {};
  window.__logs = [];
  window.__viaText = 0;
  const log = console.log.bind(console);
  console.log = (...a) => { window.__logs.push(a.join(' ')); log(...a); };
  const call = (cmd, args) => {
    window.__calls.push({ cmd, args: args === undefined ? 'undefined' : args });
    return new Promise((resolve, reject) => {
      const q = window.__auto[cmd];
      const a = q && q.length ? q.shift() : null;
      if (a) { setTimeout(() => a.ok ? resolve(a.value) : reject(a.error), 0); return; }
      (window.__pending[cmd] ||= []).push({ resolve, reject });
    });
  };
  window.__MIREVEL__ = { invoke: call };
  if (${textShell}) {
    window.__MIREVEL__.invokeText = (cmd, args) => {
      window.__viaText += 1;
      return call(cmd, args).then((v) => JSON.stringify(v));
    };
  }
  window.__settle = (cmd, ok, v) => {
    const p = (window.__pending[cmd] || []).shift();
    if (!p) return false;
    ok ? p.resolve(v) : p.reject(v);
    return true;
  };
`;

const head = (
  textShell
) => `<!doctype html><html><head><meta charset="utf-8"><title>Mirevel App</title>
<link rel="icon" href="data:,">
<script>${fakeShell(textShell)}</script>`;

// The page shell's start, with the loader and the module under the names it gives them.
function loaderPage(textShell) {
  const index = readFileSync(path.join(distDir(), "index.html"), "utf8");
  const loader = index.match(/<link rel="modulepreload" href="([^"]+)"/)[1];
  const module = index.match(/fetch\("([^"]+\.wasm)"/)[1];
  // window.__ui: the promise of the running Module, for tests that reach into its memory.
  return `${head(textShell)}<script type="module">
import init from ${JSON.stringify(loader)};
window.__ui = init({ module_or_path: ${JSON.stringify(module)} });
</script></head><body></body></html>`;
}

// The module's glue started on its own, without the loader: no sanitiser is handed over.
const barePage = (
  textShell
) => `${head(textShell)}</head><body><script src="/mirevel_ui.js"></script>
<script>MirevelUi();</script></body></html>`;

// The test page on '/', the embedded files beside it (or, with `withoutSanitiser`, the module's
// own build).
export function startServer({ withoutSanitiser = false, textShell = false } = {}) {
  const page = withoutSanitiser ? barePage(textShell) : loaderPage(textShell);
  const root = withoutSanitiser ? moduleDir() : distDir();
  return startStaticServer({ pages: { "/": page, "/index.html": page }, root });
}

// A browser and the test page's server. Returns { context, url, close }; tests open their own
// pages from `context` and go to `url`.
export async function launch(options = {}) {
  const server = await startServer(options);
  let browser;
  try {
    browser = await launchBrowser();
  } catch (err) {
    await server.close();
    throw err;
  }
  return {
    context: browser.context,
    url: `${server.url}/`,
    async close() {
      try {
        await browser.close();
      } finally {
        await server.close();
      }
    },
  };
}

// Test-side controls of the fake shell.
export function shell(page) {
  return {
    calls: () => page.evaluate(() => window.__calls),
    logs: () => page.evaluate(() => window.__logs),
    resolve: (cmd, value) => page.evaluate(([c, v]) => window.__settle(c, true, v), [cmd, value]),
    reject: (cmd, text) => page.evaluate(([c, v]) => window.__settle(c, false, v), [cmd, text]),
    pendingCount: (cmd) => page.evaluate((c) => (window.__pending[c] || []).length, cmd),
  };
}

// Screenshots go where the other browser tests put theirs.
export const shotsDir = await screenshotDir();
