// One reader's journey through the real back end: the development server serves the UI and the
// command registry, the test database holds the demo catalogue. Log in, open a novel, download a
// chapter, read a text chapter and step next and back, download and read a manga chapter, open
// the profile. The screenshots go to <build>/e2e-screenshots/journey_*.png.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { launchBrowser, screenshotDir } from "./lib/browser.mjs";
import { startDevserver } from "./lib/devserver.mjs";
import { skipReason, startSeededDb } from "./lib/seeded.mjs";
import { until } from "./lib/wait.mjs";
import * as fixtures from "./ui_lib/views.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const sourceDir = process.env.MIREVEL_SOURCE_DIR || path.resolve(here, "../..");
const catalogFile = path.join(sourceDir, "demo/catalog.json");
const skip = skipReason();

// The expected texts come from the catalogue the database was seeded with.
const catalog = JSON.parse(readFileSync(catalogFile, "utf8"));
const oid = (v) => (typeof v === "string" ? v : v.$oid);
const novelTitled = (title) => catalog.novels.find((n) => n.title === title);
const textChapters = (novel) => catalog.chapters.filter((c) => oid(c.novel_id) === oid(novel._id));
const mangaChapters = (novel) =>
  catalog.manga_chapters.filter((c) => oid(c.novel_id) === oid(novel._id));
const firstLine = (text) => text.split("\n").find((l) => l.trim() !== "");
const demoUser = catalog.users.find((u) => u.username === "demo");

let db;
let server;
let serverStderr = "";
let browser;

before(async () => {
  if (skip) return;
  db = await startSeededDb(catalogFile);
  server = await startDevserver({
    tempPrefix: "mirevel-journey-",
    env: { MIREVEL_MONGODB_URI: db.uri },
    // The back end logs nothing: what the server writes here fails the journey at its end.
    onStderr: (chunk) => {
      serverStderr += chunk;
      process.stderr.write(chunk);
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await db?.stop();
});

// Polls a condition of this process, e.g. on the answers seen so far; fails when it does not
// hold within `timeout` ms.
async function waitFor(condition, timeout = 10_000) {
  if (!(await until(condition, { timeout, interval: 50 })))
    throw new Error(`timed out waiting for ${condition}`);
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

// Calls answered with an error come back with status 400, which the browser also logs.
const unexpectedErrors = (errors) =>
  errors.filter((e) => !/\/ipc\//.test(e) && !/status of 400/.test(e));

test("log in, download and read text and manga chapters, step between them, open the profile", {
  skip,
  timeout: 60_000,
}, async () => {
  const { page, errors } = browser;
  const shots = await screenshotDir();
  const shot = (name) => page.screenshot({ path: path.join(shots, `journey_${name}.png`) });
  // Every command the page sends, with its answer's status.
  const ipc = [];
  page.on("response", (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith("/ipc/")) ipc.push([decodeURIComponent(pathname.slice(5)), r.status()]);
  });
  const sent = (command) => ipc.filter(([c]) => c === command);
  const invoke = (command, args) =>
    page.evaluate(([c, a]) => window.__MIREVEL__.invoke(c, a), [command, args]);

  // Log in as the demo reader.
  await page.goto(server.open);
  await page.waitForSelector(".login-view", { timeout: 30_000 });
  await page.fill("#username", "demo");
  await page.fill("#password", "demo-reader");
  await shot("01_login");
  await page.click(".login-submit-btn");
  await page.waitForSelector(".catalog-view .profile-btn");
  assert.equal(await page.textContent(".profile-btn .username"), "demo");
  assert.equal(await page.getAttribute(".profile-btn img.user-avatar", "src"), demoUser.avatarUrl);
  await waitFor(() => sent("save_user_session").length === 1);
  assert.deepEqual(sent("save_user_session"), [["save_user_session", 200]]);

  // The catalogue lists the seeded novels.
  await page.waitForSelector(".novel-card");
  const shown = await texts(page, ".novel-card .novel-title");
  assert.ok(shown.length > 0);
  for (const title of shown) assert.ok(novelTitled(title), `${title} is not in the demo catalogue`);
  await shot("02_catalog");
  {
    // The view tests answer with fixtures of these records: they have the keys the back end gives.
    const [title] = await invoke("fetch_online_novels", { mongoUri: "" });
    assert.deepEqual(Object.keys(fixtures.novel(1)), Object.keys(title));
    const [entry] = await invoke("fetch_novel_chapters", { mongoUri: "", novelId: title._id });
    assert.deepEqual(Object.keys(fixtures.chapter(1)), Object.keys(entry));
    const isManga = title.type === "manga";
    const read = await invoke("fetch_chapter_content", {
      mongoUri: "",
      chapterId: entry.id,
      isManga,
    });
    assert.deepEqual(Object.keys(fixtures.content("")), Object.keys(read));
    assert.deepEqual(Object.keys(fixtures.user), Object.keys(await invoke("load_saved_user", {})));
  }

  // A text novel: its page lists its chapters in order.
  const novel = novelTitled("The Lantern Keeper of Vell");
  const chapters = textChapters(novel);
  await page.fill(".search-input", "Lantern Keeper");
  await page.click('.novel-card:has-text("The Lantern Keeper of Vell")');
  await page.waitForSelector(".novel-detail-view .chapter-item");
  assert.equal(await page.textContent(".detail-title"), novel.title);
  assert.equal(await page.textContent(".detail-author"), `Автор: ${novel.author}`);
  assert.deepEqual(
    await texts(page, ".chapter-title"),
    chapters.map((c) => c.title)
  );
  assert.deepEqual(
    await texts(page, ".chapter-number"),
    chapters.map((c) => `Гл. ${c.chapter}`)
  );
  // Nothing is downloaded yet: every row offers the download once the checks are back.
  await waitFor(() => sent("is_chapter_downloaded").length === chapters.length);
  assert.deepEqual(
    await texts(page, ".chapter-actions"),
    chapters.map(() => "⬇ Скачать")
  );

  // Download the second chapter: the badge, and the chapter in the offline file.
  await page.click(".chapter-item >> nth=1 >> .download-btn");
  await page.waitForSelector(".chapter-item >> nth=1 >> .downloaded-badge");
  assert.deepEqual(await texts(page, ".chapter-actions"), ["⬇ Скачать", "✓ Скачано", "⬇ Скачать"]);
  assert.deepEqual(sent("save_novel_for_offline"), [["save_novel_for_offline", 200]]);
  assert.deepEqual(sent("download_chapter"), [["download_chapter", 200]]);
  const stored = await readFile(
    path.join(server.dataHome, "com.farwhist.mirevel/offline_storage.json"),
    "utf8"
  );
  assert.ok(
    stored.includes(oid(chapters[1]._id)),
    "the downloaded chapter is not in the offline file"
  );
  assert.ok(
    stored.includes(firstLine(chapters[1].content)),
    "the chapter text is not in the offline file"
  );
  assert.equal(
    await invoke("is_chapter_downloaded", {
      novelId: oid(novel._id),
      chapterId: oid(chapters[1]._id),
    }),
    true
  );
  assert.equal(
    await invoke("is_chapter_downloaded", {
      novelId: oid(novel._id),
      chapterId: oid(chapters[0]._id),
    }),
    false
  );
  await shot("03_novel_detail_downloaded");

  // Read the first chapter, step to the next and back.
  const reads = async (i) => {
    await page.waitForFunction(
      (t) =>
        document.querySelector(".reader-title")?.textContent === t &&
        document.querySelector(".text-reader p"),
      chapters[i].title
    );
    assert.equal(await page.textContent(".text-reader p"), firstLine(chapters[i].content));
    const paragraphs = chapters[i].content.split("\n").filter((l) => l.trim() !== "");
    assert.equal((await texts(page, ".text-reader p")).length, paragraphs.length);
    assert.equal(await page.isDisabled(".nav-btn >> nth=0"), i === 0);
    assert.equal(await page.isDisabled(".nav-btn >> nth=1"), i === chapters.length - 1);
  };
  await page.click(".chapter-item >> nth=0 >> .chapter-info-section");
  await reads(0);
  assert.deepEqual(await texts(page, ".nav-btn"), ["← Предыдущая", "Следующая →"]);
  await shot("04_reader_text");
  await page.click(".nav-btn >> nth=1");
  await reads(1);
  await shot("05_reader_text_next");
  await page.click(".nav-btn >> nth=0");
  await reads(0);

  // Back to the novel page (the download kept), then to the catalogue.
  await page.click(".reader-view .back-btn");
  await page.waitForSelector(".chapter-item >> nth=1 >> .downloaded-badge");
  await page.click(".novel-detail-view .back-btn");
  await page.waitForSelector(".catalog-view .novel-card");

  // The manga title: its chapters open as page images.
  const manga = catalog.novels.find((n) => n.type === "manga");
  const mangaList = mangaChapters(manga);
  await page.fill(".search-input", manga.title);
  const checksBefore = sent("is_chapter_downloaded").length;
  await page.click(`.novel-card:has-text(${JSON.stringify(manga.title)})`);
  await page.waitForSelector(".novel-detail-view .chapter-item");
  assert.deepEqual(
    await texts(page, ".chapter-title"),
    mangaList.map((c) => c.title)
  );
  // A manga chapter downloads as its page list.
  await waitFor(() => sent("is_chapter_downloaded").length === checksBefore + mangaList.length);
  await page.click(".chapter-item >> nth=0 >> .download-btn");
  await page.waitForSelector(".chapter-item >> nth=0 >> .downloaded-badge");
  const storedManga = await readFile(
    path.join(server.dataHome, "com.farwhist.mirevel/offline_storage.json"),
    "utf8"
  );
  assert.ok(
    storedManga.includes(oid(mangaList[0]._id)),
    "the manga chapter is not in the offline file"
  );
  assert.ok(
    storedManga.includes(mangaList[0].pages[0]),
    "the manga pages are not in the offline file"
  );
  assert.ok(storedManga.includes(oid(chapters[1]._id)), "the text chapter left the offline file");
  const readsManga = async (i) => {
    await page.waitForFunction(
      (t) =>
        document.querySelector(".reader-title")?.textContent === t &&
        document.querySelector(".manga-reader"),
      mangaList[i].title
    );
    const pages = await page.$$eval(".manga-page", (imgs) =>
      imgs.map((img) => img.getAttribute("src"))
    );
    assert.deepEqual(pages, mangaList[i].pages);
    // Every page image decodes.
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".manga-page")].every(
        (img) => img.complete && img.naturalWidth > 0
      )
    );
    assert.equal(await page.$(".text-reader"), null);
  };
  await page.click(".read-btn");
  await readsManga(0);
  await shot("06_reader_manga");
  await page.click(".nav-btn >> nth=1");
  await readsManga(1);
  await shot("07_reader_manga_next");
  await page.click(".nav-btn >> nth=0");
  await readsManga(0);
  await page.click(".reader-view .back-btn");
  await page.waitForSelector(".novel-detail-view .chapter-item");
  await page.click(".novel-detail-view .back-btn");

  // The profile: the user panel, the reading list and the notifications from the database.
  await page.click(".catalog-view .profile-btn");
  await page.waitForSelector(".profile-view .profile-username");
  assert.equal(await page.textContent(".profile-username"), "demo");
  assert.equal(await page.textContent(".profile-email"), demoUser.email);
  assert.deepEqual(
    await page.$$eval(".stat-item", (els) =>
      els.map((e) => [
        e.querySelector(".stat-label").textContent,
        e.querySelector(".stat-value").textContent,
      ])
    ),
    [
      ["Уровень", String(demoUser.level)],
      ["XP", String(demoUser.xp)],
      ["Монеты", String(demoUser.coins)],
    ]
  );
  await page.waitForSelector(".reading-list-item");
  await page.waitForSelector(".notification-item");
  const listed = catalog.reading_lists.filter((r) => oid(r.user_id) === oid(demoUser._id));
  const titles = await texts(page, ".reading-list-item .item-title");
  assert.deepEqual(
    [...titles].sort(),
    listed.map((r) => catalog.novels.find((n) => oid(n._id) === oid(r.novel_id)).title).sort()
  );
  const notes = catalog.notifications.filter((n) => oid(n.userId) === oid(demoUser._id));
  assert.deepEqual(
    [...(await texts(page, ".notification-title"))].sort(),
    notes.map((n) => n.title).sort()
  );
  assert.equal(
    (await page.$$(".notification-item.unread")).length,
    notes.filter((n) => !n.isRead).length
  );
  await shot("08_profile");
  await page
    .locator(".profile-section >> nth=1")
    .screenshot({ path: path.join(shots, "journey_09_profile_notifications.png") });

  // Every command the journey sent was answered without an error.
  assert.deepEqual(
    ipc.filter(([, status]) => status !== 200),
    []
  );
  assert.deepEqual(unexpectedErrors(errors), []);
  // Many database calls later, the back end has written nothing to its standard error.
  assert.equal(serverStderr, "");
});
