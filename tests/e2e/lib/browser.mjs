// Launches Debian's Chromium (never a downloaded browser) through playwright-core, headless, with
// a fresh profile folder that is removed when the browser closes.
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startDevserver } from "./devserver.mjs";
import { scratchDir } from "./scratch.mjs";

export const CHROMIUM = "/usr/bin/chromium";

// Flags that keep the browser offline and quiet: no update checks, no sync, no first-run UI.
// Chromium's sandbox refuses to start as root; any other user keeps it.
export const CHROMIUM_ARGS = [
  "--headless",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
];

// Opens a browser with one page. Returns { context, page, userDataDir, close }; always call
// close() (an `after` hook or try/finally), which also removes the profile folder.
export async function launchBrowser({ viewport = { width: 1280, height: 800 }, args = [] } = {}) {
  const profile = scratchDir("mirevel-chromium-");
  const userDataDir = profile.dir;
  let context;
  try {
    // A persistent context is the only way to hand playwright our own --user-data-dir.
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: [...CHROMIUM_ARGS, ...args],
      viewport,
      timeout: 30_000,
    });
  } catch (err) {
    profile.remove();
    throw err;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  // Uncaught page errors and console errors are collected so that tests can assert none happened.
  const errors = [];
  page.on("pageerror", (e) => errors.push(`pageerror: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(`console: ${m.text()}`);
  });
  page.on("response", (r) => {
    if (r.status() >= 400) errors.push(`http ${r.status()}: ${r.url()}`);
  });
  let closed = false;
  return {
    context,
    page,
    userDataDir,
    errors,
    async close() {
      if (closed) return;
      closed = true;
      try {
        await context.close();
      } finally {
        profile.remove();
      }
    },
  };
}

// Runs `run({ page, browser, response, clickAt })` on the app of a fresh development server
// (`server`: startDevserver's options) in a fresh browser, once it is past the login view and
// shows `catalogue`, then closes both. `prepare(browser)` runs before the page loads (init
// scripts, listeners); `response` is the page's own load; `clickAt({ x, y })` clicks there with
// the real pointer and then moves it off the app's controls. Resolves with what `run` gives.
export async function withCatalogue(server, run, { prepare, catalogue = ".catalog-view" } = {}) {
  const dev = await startDevserver(server);
  try {
    const browser = await launchBrowser();
    try {
      await prepare?.(browser);
      const { page } = browser;
      const response = await page.goto(dev.open);
      await page.waitForSelector(".login-view", { timeout: 30_000 });
      await page.click(".skip-login-btn");
      await page.waitForSelector(catalogue);
      const clickAt = async (at) => {
        await page.mouse.click(at.x, at.y);
        await page.mouse.move(640, 799);
      };
      return await run({ page, browser, response, clickAt });
    } finally {
      await browser.close();
    }
  } finally {
    await dev.stop();
  }
}

// Folder for screenshots: <build>/e2e-screenshots when run by CTest, else a temporary folder.
export async function screenshotDir() {
  const base = process.env.MIREVEL_BINARY_DIR || tmpdir();
  const dir = path.join(base, "e2e-screenshots");
  await mkdir(dir, { recursive: true });
  return dir;
}
