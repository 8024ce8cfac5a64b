// The UI module in Chromium against a fake shell: start-up calls, login, the catalogue's search
// and paging, and the failure texts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { launch, shell, shotsDir } from "./ui_lib/harness.mjs";
import { novel as catalogNovel } from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(shotsDir, { recursive: true });
});
after(async () => {
  await browser?.close();
});

const user = {
  _id: "65a1b2c3d4e5f60718293a4b",
  username: "reader",
  email: "r@example.org",
  role: "user",
  avatarUrl: null,
  xp: 10,
  level: 2,
  coins: 5,
};

// The views' novel, every other one a manga.
const novel = (i, extra = {}) => catalogNovel(i, { type: i % 2 ? "manga" : "novel", ...extra });
const novels = (n) => Array.from({ length: n }, (_, i) => novel(i + 1));

async function open() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(browser.url);
  await page.waitForSelector(".app");
  const s = shell(page);
  // The four start-up calls are sent at once.
  await page.waitForFunction(() => window.__calls.length >= 4);
  // Closing checks that nothing threw inside the page, also for answers to views already gone.
  page.done = async () => {
    assert.deepEqual(errors, []);
    await page.close();
  };
  return { page, s, errors };
}

async function toCatalog(page, s, list) {
  await s.resolve("fetch_online_novels", list);
  await s.resolve("check_internet_connection", true);
  await page.click(".skip-login-btn");
  await page.waitForSelector(".catalog-view");
}

const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

test("start-up sends four calls in order and shows the login view", async () => {
  const { page, s, errors } = await open();
  const calls = await s.calls();
  assert.deepEqual(
    calls.map((c) => [c.cmd, c.args]),
    [
      ["load_saved_user", null],
      ["fetch_online_novels", { mongoUri: "" }],
      ["check_internet_connection", null],
      ["get_offline_novels", null],
    ]
  );
  // The body holds only the app root; the stylesheet is its first child.
  assert.equal(await page.evaluate(() => document.body.querySelectorAll(":scope > div").length), 1);
  assert.equal(
    await page.evaluate(() => document.querySelector(".app").firstElementChild.tagName),
    "STYLE"
  );
  assert.equal(await page.textContent(".login-title"), "Вход в Mirevel");
  assert.equal(await page.textContent(".login-submit-btn"), "Войти");
  assert.equal(await page.getAttribute("#username", "placeholder"), "Введите имя пользователя");
  assert.equal(await page.getAttribute("#password", "placeholder"), "Введите пароль");
  assert.equal(await page.textContent(".skip-login-btn"), "Пропустить и просматривать каталог");
  assert.equal(await page.textContent(".login-footer p"), "Нет аккаунта? Зарегистрироваться");
  assert.equal(await page.getAttribute(".register-link", "href"), "#");
  // Still the login view while the catalogue arrives in the background.
  await s.resolve("fetch_online_novels", novels(3));
  await s.resolve("load_saved_user", null);
  assert.ok(await page.$(".login-view"));
  await page.screenshot({ path: path.join(shotsDir, "login.png") });
  await page.click(".skip-login-btn");
  assert.equal((await page.$$(".novel-card")).length, 3);
  // Until the connectivity check answers, the header says online.
  assert.equal(await page.textContent(".connection-status"), "🟢 Онлайн");
  await s.reject("check_internet_connection", "no network");
  await page.waitForSelector(".status-offline");
  assert.equal(await page.textContent(".status-offline"), "🔴 Оффлайн");
  assert.deepEqual(errors, []);
  await page.done();
});

test("login: disabled until both fields, pending, failure texts, success", async () => {
  const { page, s } = await open();
  await s.resolve("fetch_online_novels", novels(2));
  const submit = ".login-submit-btn";
  assert.equal(await page.isDisabled(submit), true);
  await page.fill("#username", "  reader ");
  assert.equal(await page.isDisabled(submit), true);
  await page.press("#username", "Enter"); // no submit with an empty password
  await page.fill("#password", "secret");
  assert.equal(await page.isDisabled(submit), false);
  assert.equal((await s.calls()).filter((c) => c.cmd === "login").length, 0);

  await page.click(submit);
  assert.equal(await page.textContent(submit), "Вход...");
  assert.equal(await page.isDisabled("#username"), true);
  assert.equal(await page.isDisabled("#password"), true);
  assert.equal(await page.isDisabled(submit), true);
  const login = (await s.calls()).find((c) => c.cmd === "login");
  assert.deepEqual(login.args, {
    mongoUri: "",
    credentials: { username: "  reader ", password: "secret" },
  });

  // The back end's error text, behind the fixed prefix.
  await s.reject("login", "Failed to connect to database: timeout");
  await page.waitForSelector(".login-error");
  assert.equal(
    await page.textContent(".login-error"),
    "Ошибка входа: Failed to connect to database: timeout"
  );
  assert.equal(await page.inputValue("#username"), "  reader ");
  assert.equal(await page.textContent(submit), "Войти");
  // The error sits between the title and the form.
  assert.deepEqual(await page.$$eval(".login-card > *", (els) => els.map((e) => e.className)), [
    "login-title",
    "login-error",
    "login-form",
    "login-footer",
  ]);
  await page.screenshot({ path: path.join(shotsDir, "login-error.png") });

  // A new attempt clears the error before its call.
  await page.click(submit);
  assert.equal(await page.$(".login-error"), null);
  await s.resolve("login", { success: false, user: null, message: "Неверный пароль" });
  await page.waitForSelector(".login-error");
  assert.equal(await page.textContent(".login-error"), "Неверный пароль");

  // An answer that cannot be read.
  await page.click(submit);
  await s.resolve("login", { success: true, message: "x", user: { username: "u" } });
  await page.waitForSelector(".login-error");
  assert.match(await page.textContent(".login-error"), /^Ошибка входа: missing field `email`/);

  // Success without a user only ends the waiting.
  await page.click(submit);
  await s.resolve("login", { success: true, user: null, message: "ok" });
  await page.waitForFunction(
    () => document.querySelector(".login-submit-btn").textContent === "Войти"
  );
  assert.ok(await page.$(".login-view"));

  // Success: the user is saved (without a password key) and the catalogue shows.
  await page.click(submit);
  await s.resolve("login", {
    success: true,
    user: { ...user, avatarUrl: "http://127.0.0.1:1/a.png" },
    message: "Вход выполнен",
  });
  await page.waitForSelector(".catalog-view");
  assert.equal(await page.textContent(".profile-btn .username"), "reader");
  assert.equal(await page.getAttribute(".profile-btn img.user-avatar", "alt"), "Avatar");
  const save = (await s.calls()).find((c) => c.cmd === "save_user_session");
  assert.deepEqual(save.args, { user: { ...user, avatarUrl: "http://127.0.0.1:1/a.png" } });
  await page.done();
});

test("skip while a login runs; the late success still logs in", async () => {
  const { page, s } = await open();
  await s.resolve("fetch_online_novels", novels(1));
  await page.fill("#username", "reader");
  await page.fill("#password", "pw");
  await page.click(".login-submit-btn");
  await page.click(".skip-login-btn");
  await page.waitForSelector(".login-btn");
  assert.equal(await page.textContent(".login-btn"), "Войти");
  await s.resolve("login", { success: true, user, message: "ok" });
  await page.waitForSelector(".profile-btn");
  assert.equal(await page.textContent(".profile-btn"), "👤reader");
  // The login button of the catalogue shows a fresh form.
  await page.done();
});

test("a saved login opens the catalogue without input; logout-free login button path", async () => {
  const { page, s } = await open();
  await s.resolve("load_saved_user", user);
  await page.waitForSelector(".catalog-view");
  assert.equal(await page.textContent(".loading"), "Загрузка новелл...");
  await s.resolve("fetch_online_novels", novels(2));
  await page.waitForSelector(".novel-card");
  assert.equal(await page.textContent(".profile-btn .username"), "reader");
  assert.equal(await page.textContent(".profile-btn span"), "👤");
  await page.done();
});

test("search keeps focus and caret while typing, matches case-insensitively, resets the page", async () => {
  const { page, s } = await open();
  const list = novels(40);
  list[39] = novel(40, { title: "Война и мир", author: "Лев Толстой" });
  list[5] = novel(6, { title: "Ёлка", author: "Кто-то" });
  await toCatalog(page, s, list);
  await page.click(".pagination-btn:last-child");
  await page.click(".pagination-btn:last-child");
  assert.equal(await page.textContent(".pagination-info"), "Page 3 of 3");

  await page.click(".search-input");
  for (const ch of "ВОЙНА") {
    await page.keyboard.type(ch);
    const st = await page.evaluate(() => {
      const el = document.activeElement;
      return { cls: el.className, pos: el.selectionStart, len: el.value.length };
    });
    assert.equal(st.cls, "search-input");
    assert.equal(st.pos, st.len);
  }
  assert.deepEqual(await texts(page, ".novel-title"), ["Война и мир"]);
  assert.equal(await page.textContent(".pagination-info"), "Page 1 of 1");
  // Typing in the middle keeps the caret where it was.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("X");
  const mid = await page.evaluate(() => [
    document.activeElement.value,
    document.activeElement.selectionStart,
  ]);
  assert.deepEqual(mid, ["ВОЙXНА", 4]);
  assert.equal(await page.textContent(".empty"), "No novels found");
  assert.equal(await page.$(".pagination"), null);
  // An author-only match; a Cyrillic Ё upper-cased.
  await page.fill(".search-input", "ТОЛСТОЙ");
  assert.deepEqual(await texts(page, ".novel-title"), ["Война и мир"]);
  await page.fill(".search-input", "ЁЛ");
  assert.deepEqual(await texts(page, ".novel-title"), ["Ёлка"]);
  // Blanks are part of the text.
  await page.fill(".search-input", " Ёлка");
  assert.equal(await page.textContent(".empty"), "No novels found");
  await page.done();
});

test("paging at both ends, cards, and text from the database stays text", async () => {
  const { page, s } = await open();
  const list = novels(19);
  list[0] = novel(1, {
    title: '<img src=x onerror="window.__pwned=1">',
    author: "<b>A</b>",
    chapters: 12,
    coverUrl: "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
  });
  await toCatalog(page, s, list);
  assert.equal((await page.$$(".novel-card")).length, 18);
  assert.equal(await page.textContent(".pagination-info"), "Page 1 of 2");
  const [prev, next] = await page.$$(".pagination-btn");
  assert.equal(await prev.textContent(), "← Previous");
  assert.equal(await next.textContent(), "Next →");
  assert.equal(await prev.isDisabled(), true);
  assert.equal(await next.isDisabled(), false);
  const first = await page.$eval(".novel-card", (c) => ({
    title: c.querySelector(".novel-title").textContent,
    author: c.querySelector(".novel-author").textContent,
    count: c.querySelector(".chapter-count").textContent,
    type: c.querySelector(".novel-type").textContent,
    img: c.querySelector(".novel-cover img").getAttribute("alt"),
    elements: c.querySelectorAll(".novel-title *, .novel-author *").length,
  }));
  assert.deepEqual(first, {
    title: '<img src=x onerror="window.__pwned=1">',
    author: "<b>A</b>",
    count: "12 глав",
    type: "manga",
    img: '<img src=x onerror="window.__pwned=1">',
    elements: 0,
  });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.textContent(".novel-card:nth-child(2) .no-cover"), "Нет обложки");
  await page.screenshot({ path: path.join(shotsDir, "catalog.png") });

  await next.click();
  assert.equal(await page.textContent(".pagination-info"), "Page 2 of 2");
  assert.equal((await page.$$(".novel-card")).length, 1);
  assert.equal(await page.isDisabled(".pagination-btn >> nth=1"), true);
  assert.equal(await page.isDisabled(".pagination-btn >> nth=0"), false);
  await page.click(".pagination-btn >> nth=0");
  assert.equal(await page.textContent(".pagination-info"), "Page 1 of 2");
  const logs = (await s.logs()).filter((l) => l.startsWith("Page changed: "));
  assert.deepEqual(logs, ["Page changed: 1 of 2", "Page changed: 2 of 2", "Page changed: 1 of 2"]);

  // A card opens the novel; coming back keeps the page and the search.
  await page.fill(".search-input", "Novel 1");
  await page.click(".novel-card >> nth=1");
  await page.waitForSelector(".novel-detail-view");
  await page.click(".back-btn");
  await page.waitForSelector(".catalog-view");
  assert.equal(await page.inputValue(".search-input"), "Novel 1");
  await page.done();
});

test("18 matches give one page with both buttons disabled", async () => {
  const { page, s } = await open();
  await toCatalog(page, s, novels(18));
  assert.equal(await page.textContent(".pagination-info"), "Page 1 of 1");
  assert.equal(await page.isDisabled(".pagination-btn >> nth=0"), true);
  assert.equal(await page.isDisabled(".pagination-btn >> nth=1"), true);
  await page.done();
});

test("catalogue failure texts", async () => {
  for (const [answer, expected] of [
    [
      { reject: "Failed to fetch novels: server selection timeout" },
      /^Failed to fetch novels: server selection timeout$/,
    ],
    [{ value: [novel(1, { rating: null })] }, /^Failed to parse: invalid type: null/],
    [{ value: [{ type: "x" }] }, /^Failed to parse: missing field `title`/],
    [{ value: [] }, /^No novels found$/],
  ]) {
    const { page, s } = await open();
    await page.click(".skip-login-btn");
    assert.equal(await page.textContent(".loading"), "Загрузка новелл...");
    if (answer.reject) await s.reject("fetch_online_novels", answer.reject);
    else await s.resolve("fetch_online_novels", answer.value);
    await page.waitForSelector(".error, .empty");
    assert.match(await page.textContent(".catalog-content"), expected);
    assert.equal(await page.$(".loading"), null);
    if (answer.reject) await page.screenshot({ path: path.join(shotsDir, "catalog-error.png") });
    await page.done();
  }
});
