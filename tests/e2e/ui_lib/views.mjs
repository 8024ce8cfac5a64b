// Shared steps of the view tests: a page on the fake shell, the way to each view, and fixtures.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { launch, shell, shotsDir } from "./harness.mjs";

export { shotsDir };
export const shot = (page, name) => page.screenshot({ path: path.join(shotsDir, `${name}.png`) });

export async function startBrowser(options) {
  mkdirSync(shotsDir, { recursive: true });
  return launch(options);
}

export const user = {
  _id: "65a1b2c3d4e5f60718293a4b",
  username: "reader",
  email: "r@example.org",
  role: "admin",
  avatarUrl: null,
  xp: 1250,
  level: 7,
  coins: 42,
};

export function novel(i, extra = {}) {
  return {
    _id: `id${i}`,
    title: `Novel ${i}`,
    type: "novel",
    alt: "",
    coverUrl: "",
    description: "",
    author: `Author ${i}`,
    artist: "",
    status: "ongoing",
    releaseYear: null,
    genres: [],
    tags: [],
    views: i,
    chapters: i,
    rating: 4.5,
    ...extra,
  };
}

export function chapter(i, extra = {}) {
  return {
    id: `c${i}`,
    chapter: String(i),
    volume: 1,
    title: `Глава ${i}`,
    is_paid: false,
    is_pending: false,
    views: 0,
    ...extra,
  };
}

export function content(text, extra = {}) {
  return { title: "ignored", content: text, pages: [], is_paid: false, price: 0, ...extra };
}

// A page with the app, its start-up calls answered (no saved user unless given), on the catalogue.
export async function openApp(browser, { novels = [], savedUser = null } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  const consoleErrors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  await page.goto(browser.url);
  await page.waitForSelector(".app");
  await page.waitForFunction(() => window.__calls.length >= 4);
  const s = shell(page);
  await s.resolve("fetch_online_novels", novels);
  await s.resolve("check_internet_connection", true);
  await s.resolve("get_offline_novels", []);
  await s.resolve("load_saved_user", savedUser);
  if (savedUser) await page.waitForSelector(".catalog-view");
  else await page.click(".skip-login-btn");
  await page.waitForSelector(".catalog-view");
  page.done = async () => {
    assert.deepEqual(errors, []);
    await page.close();
  };
  return { page, s, errors, consoleErrors };
}

// Queues answers ahead for a command: each entry { ok, value } or { ok: false, error }.
export const queue = (page, cmd, answers) =>
  page.evaluate(
    ([c, a]) => {
      window.__auto[c] ||= [];
      window.__auto[c].push(...a);
    },
    [cmd, answers]
  );

export const callsOf = async (s, cmd) => (await s.calls()).filter((c) => c.cmd === cmd);
export const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

// Waits until `cmd` has a pending call, then answers it.
export async function answer(page, s, cmd, value, ok = true) {
  await page.waitForFunction((c) => (window.__pending[c] || []).length > 0, cmd);
  return ok ? s.resolve(cmd, value) : s.reject(cmd, value);
}

// Catalogue card `index` opens the detail page.
export async function toDetail(page, index = 0) {
  await page.click(`.novel-card >> nth=${index}`);
  await page.waitForSelector(".novel-detail-view");
}
