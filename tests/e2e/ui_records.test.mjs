// The module's record readers and writers in the browser build (no exceptions): answers that are
// not readable JSON, or not the record, or too large for the module's memory, reach the failure
// branch and leave the page working; text with lone surrogates is sent as valid JSON.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, shell } from "./ui_lib/harness.mjs";
import { novel } from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

async function open() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.goto(browser.url);
  await page.waitForSelector(".app");
  await page.waitForFunction(() => window.__calls.length >= 4);
  return { page, s: shell(page), errors };
}

// Still alive after a failed catalogue call: the other answers apply and the buttons work, with
// no error on the page; the page is closed.
async function goesOn({ page, s, errors }) {
  await s.resolve("check_internet_connection", false);
  await page.waitForSelector(".status-offline");
  await page.click(".login-btn");
  await page.waitForSelector(".login-view, .login-form");
  assert.deepEqual(errors, []);
  await page.close();
}

let deep = [];
for (let i = 0; i < 199; ++i) deep = [deep];

test("unreadable catalogue answers give the reader diagnostic and the page goes on", async () => {
  for (const [value, expected] of [
    [
      [novel(1, { title: "a\ud800" })],
      /^Failed to parse: lone leading surrogate in hex escape at line 1 column \d+$/,
    ],
    [
      [novel(1, { author: "\udc00" })],
      /^Failed to parse: invalid unicode code point at line 1 column \d+$/,
    ],
    [deep, /^Failed to parse: recursion limit exceeded at line 1 column 129$/],
    [
      [[null, "Novel 1", "novel"]],
      /^Failed to parse: invalid type: sequence, expected struct Novel$/,
    ],
    [
      [novel(1, { views: 1e20 })],
      /^Failed to parse: invalid type: floating point `100000000000000000000.0`, expected i64$/,
    ],
    [
      [novel(1, { chapters: 2 ** 31 })],
      /^Failed to parse: invalid value: integer `2147483648`, expected i32$/,
    ],
    [[novel(1, { alt: null })], /^Failed to parse: invalid type: null, expected a string$/],
    [{ title: "x" }, /^Failed to parse: invalid type: map, expected a sequence$/],
  ]) {
    const { page, s, errors } = await open();
    await page.click(".skip-login-btn");
    await s.resolve("fetch_online_novels", value);
    await page.waitForSelector(".error");
    assert.match(await page.textContent(".catalog-content .error"), expected);
    await goesOn({ page, s, errors });
  }
});

test("an answer that does not fit in the module's memory is the call's failure, and the page goes on", async () => {
  const { page, s, errors } = await open();
  await page.click(".skip-login-btn");
  // The module's heap taken up to its limit, then its small blocks given back: room for what
  // the page makes in small pieces, none for an answer of megabytes.
  const room = await page.evaluate(async () => {
    const ui = await window.__ui;
    const held = [];
    for (let size = 2 ** 30; size >= 16; ) {
      const at = ui._malloc(size);
      if (at) held.push({ at, size });
      else size /= 2;
    }
    window.__held = held.filter(({ at, size }) => {
      if (size >= 2 ** 16) return true;
      ui._free(at);
      return false;
    });
    return { heap: ui.HEAPU8.length, givenBack: held.length - window.__held.length };
  });
  assert.ok(room.givenBack > 0, `nothing given back: ${JSON.stringify(room)}`);
  const description = "x".repeat(4 << 20);
  const length = JSON.stringify([novel(1, { description })]).length;
  await s.resolve("fetch_online_novels", [novel(1, { description })]);
  await page.waitForSelector(".catalog-content .error").catch(async (e) => {
    const shown = await page.textContent(".catalog-content").catch((f) => String(f));
    assert.fail(
      `no error shown (${e.message.split("\n")[0]}); the page shows ${JSON.stringify(shown.slice(0, 300))}; ` +
        `its errors: ${JSON.stringify(errors)}`
    );
  });
  assert.equal(
    await page.textContent(".catalog-content .error"),
    `Out of memory: the answer of ${length} bytes does not fit in the page's memory`
  );
  // The memory back, the page goes on.
  await page.evaluate(async () => {
    const ui = await window.__ui;
    for (const { at } of window.__held) ui._free(at);
  });
  await goesOn({ page, s, errors });
});

test("typed text with a lone surrogate is sent as valid JSON; an unreadable answer is a failure", async () => {
  const { page, s, errors } = await open();
  await page.fill("#username", "a\ud800b");
  await page.fill("#password", "p\udc00");
  await page.click(".login-submit-btn");
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "login"));
  const login = (await s.calls()).find((c) => c.cmd === "login");
  const { username, password } = login.args.credentials;
  assert.match(username, /^a\ufffd+b$/);
  assert.match(password, /^p\ufffd+$/);
  await s.resolve("login", { success: true, user: { username: "\ud800" }, message: "" });
  await page.waitForSelector(".login-error");
  assert.match(
    await page.textContent(".login-error"),
    /^Ошибка входа: lone leading surrogate in hex escape/
  );
  assert.deepEqual(errors, []);
  await page.close();
});

test("a shell that gives answers as text: every call goes through invokeText, answers and failures read alike", async () => {
  const textBrowser = await launch({ textShell: true });
  try {
    const page = await textBrowser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(textBrowser.url);
    await page.waitForFunction(() => window.__calls.length >= 4);
    const s = shell(page);
    await s.resolve("fetch_online_novels", [novel(1, { title: "Текст" }), novel(2)]);
    await s.resolve("check_internet_connection", false);
    await s.resolve("load_saved_user", null);
    await s.reject("get_offline_novels", "no library");
    await page.click(".skip-login-btn");
    await page.waitForSelector(".novel-card");
    assert.deepEqual(
      await page.$$eval(".novel-card .novel-title", (els) => els.map((e) => e.textContent)),
      ["Текст", "Novel 2"]
    );
    await page.waitForSelector(".status-offline");
    // A rejection takes the failure branch with its text unchanged.
    await page.click(".novel-card >> nth=0");
    await page.waitForSelector(".novel-detail-view");
    await page.waitForFunction(() => (window.__pending.fetch_novel_chapters || []).length > 0);
    await s.reject("fetch_novel_chapters", "Novel not found: id1");
    await page.waitForSelector(".chapters-section .error");
    assert.equal(
      await page.textContent(".chapters-section .error"),
      "Не удалось загрузить главы: Novel not found: id1"
    );
    const { calls, viaText } = await page.evaluate(() => ({
      calls: window.__calls.length,
      viaText: window.__viaText,
    }));
    assert.equal(viaText, calls);
    assert.deepEqual(errors, []);
  } finally {
    await textBrowser.close();
  }
});
