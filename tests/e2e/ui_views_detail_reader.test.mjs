// The novel detail page and the chapter reader in Chromium against the fake shell: structure and
// texts, the one-at-a-time downloaded checks, downloads (save first), the manga flag, stepping
// between chapters, and the failure paths.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startBrowser,
  openApp,
  novel,
  chapter,
  content,
  answer,
  callsOf,
  texts,
  toDetail,
  shot,
} from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const gif = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

test("detail page: hero, chapter rows, downloaded checks one at a time, read button", async () => {
  const n = novel(1, {
    title: "Башня <b>X</b>",
    author: "Автор А",
    chapters: 99,
    type: "ranobe",
    coverUrl: gif,
  });
  const { page, s } = await openApp(browser, { novels: [n] });
  await toDetail(page);
  assert.equal(await page.textContent(".back-btn"), "← Назад");
  assert.equal(await page.getAttribute(".hero-cover img", "src"), gif);
  assert.equal(await page.getAttribute(".hero-cover img", "alt"), "Башня <b>X</b>");
  assert.equal(await page.textContent(".detail-title"), "Башня <b>X</b>");
  assert.equal(await page.$(".detail-title b"), null);
  assert.equal(await page.textContent(".detail-author"), "Автор: Автор А");
  assert.deepEqual(
    await page.$$eval(".detail-stats > *", (els) => els.map((e) => [e.className, e.textContent])),
    [
      ["", "99 Глав"],
      ["divider", "•"],
      ["", "ranobe"],
    ]
  );
  assert.equal(await page.textContent(".read-btn"), "Начать чтение");
  assert.equal(await page.textContent(".chapters-section h2"), "Главы");
  assert.equal(await page.textContent(".chapters-section .loading"), "Загрузка глав...");
  const [fetch] = await callsOf(s, "fetch_novel_chapters");
  assert.deepEqual(fetch.args, { mongoUri: "", novelId: "id1" });

  // While loading, the read button does nothing.
  await page.click(".read-btn");
  assert.ok(await page.$(".novel-detail-view"));

  const list = [chapter(1), chapter(2, { is_paid: true }), chapter(3)];
  await s.resolve("fetch_novel_chapters", list);
  await page.waitForSelector(".chapter-item");
  assert.deepEqual(await texts(page, ".chapter-number"), ["Гл. 1", "Гл. 2", "Гл. 3"]);
  assert.deepEqual(await texts(page, ".chapter-title"), ["Глава 1", "Глава 2", "Глава 3"]);
  assert.deepEqual(
    await page.$$eval(".chapter-info-section > span", (els) =>
      els.map((e) => [e.className, e.textContent])
    ),
    [
      ["", ""],
      ["paid-badge", "💎"],
      ["", ""],
    ]
  );
  assert.deepEqual(await texts(page, ".download-btn"), ["⬇ Скачать", "⬇ Скачать", "⬇ Скачать"]);

  // The checks go one at a time, each after the previous answer; badges appear together.
  for (const [i, result] of [
    [1, true],
    [2, false],
    [3, true],
  ]) {
    await page.waitForFunction(() => (window.__pending.is_chapter_downloaded || []).length > 0);
    const checks = await callsOf(s, "is_chapter_downloaded");
    assert.equal(checks.length, i);
    assert.deepEqual(checks[i - 1].args, { novelId: "id1", chapterId: `c${i}` });
    assert.equal(await s.pendingCount("is_chapter_downloaded"), 1);
    assert.equal(await page.$(".downloaded-badge"), null);
    if (i === 2) await s.reject("is_chapter_downloaded", "Offline storage error");
    else await s.resolve("is_chapter_downloaded", result);
  }
  await page.waitForSelector(".downloaded-badge");
  assert.deepEqual(await page.$$eval(".chapter-actions", (els) => els.map((e) => e.textContent)), [
    "✓ Скачано",
    "⬇ Скачать",
    "✓ Скачано",
  ]);
  await shot(page, "novel-detail");

  // The read button opens the first chapter.
  await page.click(".read-btn");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.textContent(".reader-title"), "Глава 1");
  await page.done();
});

test("detail page: download saves the novel first, does not open the reader, failure goes to the console", async () => {
  const n = novel(2, { chapters: 1, releaseYear: "2020" });
  const { page, s, consoleErrors } = await openApp(browser, { novels: [n] });
  await toDetail(page);
  await answer(page, s, "fetch_novel_chapters", [chapter(1), chapter(2)]);
  await answer(page, s, "is_chapter_downloaded", false);
  await answer(page, s, "is_chapter_downloaded", false);

  await page.click(".download-btn >> nth=0");
  assert.ok(await page.$(".novel-detail-view"));
  assert.equal(
    await page.textContent(".chapter-item >> nth=0 >> .chapter-actions"),
    "⏳ Загрузка..."
  );
  const [save] = await callsOf(s, "save_novel_for_offline");
  // The whole record, its keys in the order of the record's table (the fixture's).
  assert.deepEqual(Object.keys(save.args.novel), Object.keys(n));
  assert.deepEqual(save.args, { novel: n });
  // download_chapter waits for the save's answer, whatever it is.
  assert.equal((await callsOf(s, "download_chapter")).length, 0);
  await s.reject("save_novel_for_offline", "ignored");
  await page.waitForFunction(() => (window.__pending.download_chapter || []).length > 0);
  assert.deepEqual((await callsOf(s, "download_chapter"))[0].args, {
    mongoUri: "",
    novelId: "id2",
    chapterId: "c1",
    isManga: false,
  });
  await shot(page, "novel-detail-downloading");
  await s.resolve("download_chapter", null);
  await page.waitForSelector(".downloaded-badge");
  assert.deepEqual(await page.$$eval(".chapter-actions", (els) => els.map((e) => e.textContent)), [
    "✓ Скачано",
    "⬇ Скачать",
  ]);

  // A failed download: the console line, and the button again.
  await page.click(".download-btn");
  await answer(page, s, "save_novel_for_offline", null);
  await answer(page, s, "download_chapter", "Novel not found in offline storage", false);
  await page.waitForFunction(() => document.querySelectorAll(".download-btn").length === 1);
  assert.ok(
    consoleErrors.includes("Download failed: Novel not found in offline storage"),
    consoleErrors.join("\n")
  );
  assert.deepEqual(await page.$$eval(".chapter-actions", (els) => els.map((e) => e.textContent)), [
    "✓ Скачано",
    "⬇ Скачать",
  ]);

  // A row click opens the reader with the whole list.
  await page.click(".chapter-item >> nth=1 >> .chapter-info-section");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.textContent(".reader-title"), "Глава 2");
  assert.equal(await page.isDisabled(".nav-btn >> nth=0"), false);
  assert.equal(await page.isDisabled(".nav-btn >> nth=1"), true);
  await page.done();
});

test("detail page: manga flag only for the exact marker; no id, failed or empty lists", async () => {
  for (const [type, manga] of [
    ["manga", true],
    ["Manga", false],
    ["manga ", false],
  ]) {
    const { page, s } = await openApp(browser, { novels: [novel(3, { type })] });
    await toDetail(page);
    await answer(page, s, "fetch_novel_chapters", [chapter(1)]);
    await answer(page, s, "is_chapter_downloaded", false);
    await page.click(".download-btn");
    await answer(page, s, "save_novel_for_offline", null);
    await page.waitForFunction(() => (window.__pending.download_chapter || []).length > 0);
    assert.equal((await callsOf(s, "download_chapter"))[0].args.isManga, manga, type);
    await page.click(".chapter-info-section");
    await page.waitForSelector(".reader-view");
    assert.equal((await callsOf(s, "fetch_chapter_content"))[0].args.isManga, manga, type);
    await page.done();
  }

  // Without an _id: no command, the empty text at once, the read button does nothing.
  {
    const { page, s } = await openApp(browser, { novels: [novel(4, { _id: null })] });
    const before = (await s.calls()).length;
    await toDetail(page);
    assert.equal(await page.textContent(".chapters-section .empty"), "Нет доступных глав");
    assert.equal(await page.textContent(".no-cover-large"), "No Cover");
    await page.click(".read-btn");
    assert.ok(await page.$(".novel-detail-view"));
    assert.equal((await s.calls()).length, before);
    await page.done();
  }
  // A failed load and an unreadable answer name the failure; only an empty list is empty.
  const cases = [
    [
      "Failed to fetch chapters",
      false,
      ".chapters-section .error",
      "Не удалось загрузить главы: Failed to fetch chapters",
    ],
    [
      [{ id: "x" }],
      true,
      ".chapters-section .error",
      /^Не удалось загрузить главы: Failed to parse: .+/,
    ],
    [[], true, ".chapters-section .empty", "Нет доступных глав"],
  ];
  for (const [value, ok, shown, want] of cases) {
    const { page, s } = await openApp(browser, { novels: [novel(5)] });
    await toDetail(page);
    await answer(page, s, "fetch_novel_chapters", value, ok);
    await page.waitForSelector(shown);
    const text = await page.textContent(shown);
    if (typeof want === "string") assert.equal(text, want);
    else assert.match(text, want);
    assert.equal(await page.$$eval(".chapters-section > :not(h2)", (els) => els.length), 1);
    assert.equal((await callsOf(s, "is_chapter_downloaded")).length, 0);
    if (!ok) await shot(page, "novel-detail-load-failed");
    await page.done();
  }
});

// The chapter list as nodes: elements with their attributes, and each text node quoted, so that
// an empty or a split text shows.
const dumpList = (page) =>
  page.$eval(".chapters-list", (list) => {
    const dump = (n) =>
      n.nodeType === Node.TEXT_NODE
        ? JSON.stringify(n.data)
        : `<${n.localName}${Array.from(n.attributes, (a) => ` ${a.name}="${a.value}"`).join("")}>` +
          `${Array.from(n.childNodes, dump).join("")}</${n.localName}>`;
    return { tree: dump(list), html: list.outerHTML };
  });

test("detail page: the rows as nodes, each state of a row, clicks on the parts of a row", async () => {
  const { page, s } = await openApp(browser, { novels: [novel(8)] });
  await toDetail(page);
  const list = [
    chapter(1),
    chapter(2, { is_paid: true, title: "A & <b>B</b>\u00a0" }),
    chapter(3, { chapter: "", title: "" }),
  ];
  await answer(page, s, "fetch_novel_chapters", list);
  for (const result of [false, true, false]) await answer(page, s, "is_chapter_downloaded", result);
  await page.waitForSelector(".downloaded-badge");
  await page.click(".chapter-item >> nth=2 >> .download-btn");
  const row = (number, title, paid, action) =>
    '<div class="chapter-item"><div class="chapter-info-section">' +
    `<div class="chapter-number">${JSON.stringify(number)}</div>` +
    `<div class="chapter-title">${JSON.stringify(title)}</div>` +
    (paid ? '<span class="paid-badge">"💎"</span>' : "<span></span>") +
    `</div><div class="chapter-actions">${action}</div></div>`;
  const { tree, html } = await dumpList(page);
  assert.equal(
    tree,
    '<div class="chapters-list">' +
      row("Гл. 1", "Глава 1", false, '<button class="download-btn">"⬇ Скачать"</button>') +
      row(
        "Гл. 2",
        "A & <b>B</b>\u00a0",
        true,
        '<span class="downloaded-badge">"✓ Скачано"</span>'
      ) +
      row("Гл. ", "", false, '<span class="downloading-badge">"⏳ Загрузка..."</span>') +
      "</div>"
  );
  assert.ok(
    html.includes('<div class="chapter-title">A &amp; &lt;b&gt;B&lt;/b&gt;&nbsp;</div>'),
    html
  );

  // The button's click goes no further than the list: the page above it never sees it, and
  // the reader does not open. A click anywhere in a row's information opens its chapter.
  await page.evaluate(() => {
    window.__seenAbove = 0;
    document.addEventListener("click", () => {
      window.__seenAbove += 1;
    });
  });
  await page.click(".chapter-item >> nth=0 >> .download-btn");
  assert.equal(await page.evaluate(() => window.__seenAbove), 0);
  assert.ok(await page.$(".novel-detail-view"));
  assert.equal(
    await page.textContent(".chapter-item >> nth=0 >> .chapter-actions"),
    "⏳ Загрузка..."
  );
  await page.click(".chapter-item >> nth=1 >> .chapter-title");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.textContent(".reader-title"), "A & <b>B</b>\u00a0");
  assert.equal(await page.evaluate(() => window.__seenAbove), 1);
  assert.equal((await callsOf(s, "fetch_chapter_content"))[0].args.chapterId, "c2");
  await page.done();
});

test("detail page: the downloaded checks end with their view; answers to a left view change nothing", async () => {
  const { page, s } = await openApp(browser, { novels: [novel(9)] });
  const checks = async () => (await callsOf(s, "is_chapter_downloaded")).length;
  // Every script task that an answer starts has run by the end of the next macrotask.
  const settled = () => page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  const list = [chapter(1), chapter(2), chapter(3)];

  // Left while its checks run: the check under way answers, and no other is asked.
  await toDetail(page);
  await answer(page, s, "fetch_novel_chapters", list);
  await answer(page, s, "is_chapter_downloaded", true);
  await page.waitForFunction(() => (window.__pending.is_chapter_downloaded || []).length > 0);
  await page.click(".back-btn");
  await page.waitForSelector(".catalog-view");
  await s.resolve("is_chapter_downloaded", true);
  await settled();
  assert.equal(await checks(), 2);

  // Left before its list came: the list's answer starts no check.
  await toDetail(page);
  await page.waitForFunction(() => (window.__pending.fetch_novel_chapters || []).length > 0);
  await page.click(".back-btn");
  await page.waitForSelector(".catalog-view");
  await s.resolve("fetch_novel_chapters", list);
  await settled();
  assert.equal(await checks(), 2);
  assert.ok(await page.$(".catalog-view"));

  // Opened again: one chain of checks, one call at a time, to the end; its badges show.
  await toDetail(page);
  await answer(page, s, "fetch_novel_chapters", list);
  for (const [i, result] of [
    [3, false],
    [4, true],
    [5, false],
  ]) {
    await page.waitForFunction(() => (window.__pending.is_chapter_downloaded || []).length > 0);
    assert.equal(await s.pendingCount("is_chapter_downloaded"), 1);
    assert.equal(await checks(), i);
    await s.resolve("is_chapter_downloaded", result);
  }
  await page.waitForSelector(".downloaded-badge");
  await settled();
  assert.equal(await checks(), 5);
  assert.deepEqual(await page.$$eval(".chapter-actions", (els) => els.map((e) => e.textContent)), [
    "⬇ Скачать",
    "✓ Скачано",
    "⬇ Скачать",
  ]);
  await page.done();
});

test("reader: paragraphs, title from the list, stepping, back, failures", async () => {
  const { page, s } = await openApp(browser, { novels: [novel(6, { title: "Книга" })] });
  await toDetail(page);
  const list = [chapter(1), chapter(2), chapter(3)];
  await answer(page, s, "fetch_novel_chapters", list);
  await page.click(".chapter-item >> nth=1 >> .chapter-info-section");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.textContent(".reader-content .loading"), "Загрузка главы...");
  assert.deepEqual((await callsOf(s, "fetch_chapter_content"))[0].args, {
    mongoUri: "",
    chapterId: "c2",
    isManga: false,
  });
  assert.deepEqual(await texts(page, ".nav-btn"), ["← Предыдущая", "Следующая →"]);
  assert.equal(await page.isDisabled(".nav-btn >> nth=0"), false);
  assert.equal(await page.isDisabled(".nav-btn >> nth=1"), false);
  const long = Array.from(
    { length: 12 },
    (_, i) => `Абзац ${i + 1}. ${"Текст главы с переносом строк. ".repeat(12)}`
  ).join("\n\n");
  await s.resolve(
    "fetch_chapter_content",
    content(`Первая строка\n\n   \n  с отступом <i>курсив</i>\r\nконец\r\n${long}`, {
      title: "Другое название",
    })
  );
  await page.waitForSelector(".text-reader");
  const ps = await page.$$eval(".text-reader > div > p", (els) => els.map((e) => e.textContent));
  assert.equal(ps.length, 15);
  // The carriage return stays in its paragraph; the HTML parser reads it as a line feed.
  assert.deepEqual(ps.slice(0, 3), ["Первая строка", "  с отступом курсив\n", "конец\n"]);
  assert.equal(
    await page.$eval(".text-reader > div > p:nth-child(2) i", (e) => e.textContent),
    "курсив"
  );
  assert.equal(await page.textContent(".reader-title"), "Глава 2");
  // The page never scrolls; the reader content does.
  const scroll = await page.evaluate(() => {
    const c = document.querySelector(".reader-content");
    return {
      page: document.documentElement.scrollHeight <= window.innerHeight,
      inner: c.scrollHeight > c.clientHeight,
    };
  });
  assert.deepEqual(scroll, { page: true, inner: true });
  await shot(page, "reader-text");

  // Next, then previous: a new reader each time, with the content fetched anew.
  await page.click(".nav-btn >> nth=1");
  await page.waitForFunction(
    () => document.querySelector(".reader-title").textContent === "Глава 3"
  );
  assert.equal(await page.isDisabled(".nav-btn >> nth=1"), true);
  assert.equal(await page.isDisabled(".nav-btn >> nth=0"), false);
  assert.equal((await callsOf(s, "fetch_chapter_content"))[1].args.chapterId, "c3");
  await s.reject("fetch_chapter_content", "Chapter not found");
  await page.waitForSelector(".reader-content .error");
  assert.equal(await page.textContent(".reader-content .error"), "Failed to load chapter");
  await shot(page, "reader-error");
  await page.click(".nav-btn >> nth=0");
  await page.click(".nav-btn >> nth=0");
  await page.waitForFunction(
    () => document.querySelector(".reader-title").textContent === "Глава 1"
  );
  assert.equal(await page.isDisabled(".nav-btn >> nth=0"), true);
  // An answer that cannot be read fails the same way; text of only blank lines gives an empty box.
  const fetches = await callsOf(s, "fetch_chapter_content");
  assert.deepEqual(
    fetches.map((c) => c.args.chapterId),
    ["c2", "c3", "c2", "c1"]
  );
  await s.resolve("fetch_chapter_content", content("a")); // the c2 reader, already gone
  await s.resolve("fetch_chapter_content", { title: "t", content: "x" });
  await page.waitForSelector(".reader-content .error");

  // Back goes to the novel's detail page.
  await page.click(".back-btn");
  await page.waitForSelector(".novel-detail-view");
  assert.equal(await page.textContent(".detail-title"), "Книга");
  await answer(page, s, "fetch_novel_chapters", [chapter(1)]);
  await page.click(".chapter-info-section");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.isDisabled(".nav-btn >> nth=0"), true);
  assert.equal(await page.isDisabled(".nav-btn >> nth=1"), true);
  await answer(page, s, "fetch_chapter_content", content("\n \n\t\n"));
  await page.waitForSelector(".text-reader");
  assert.equal(await page.$eval(".text-reader > div", (e) => e.childNodes.length), 0);
  await page.done();
});

test("reader: manga pages as images in order, without alt; an empty page list", async () => {
  const { page, s } = await openApp(browser, { novels: [novel(7, { type: "manga" })] });
  await toDetail(page);
  await answer(page, s, "fetch_novel_chapters", [chapter(1), chapter(2)]);
  await page.click(".chapter-info-section >> nth=0");
  await page.waitForSelector(".reader-view");
  const svg = (n, fill) =>
    "data:image/svg+xml," +
    encodeURIComponent(
      `<svg xmlns="http://www.w3.org/2000/svg" width="600" height="340"><rect width="600" height="340" fill="${fill}"/>` +
        `<text x="300" y="190" font-size="48" text-anchor="middle" fill="white">Page ${n}</text></svg>`
    );
  const pages = [svg(1, "#335"), svg(2, "#533"), svg(3, "#353")];
  await answer(page, s, "fetch_chapter_content", content("ignored text", { pages }));
  await page.waitForSelector(".manga-reader");
  assert.deepEqual(
    await page.$$eval(".manga-reader > img.manga-page", (els) =>
      els.map((e) => [e.getAttribute("src"), e.hasAttribute("alt")])
    ),
    pages.map((p) => [p, false])
  );
  assert.equal(await page.$(".text-reader"), null);
  await shot(page, "reader-manga");
  await page.click(".nav-btn >> nth=1");
  await page.waitForFunction(() => !document.querySelector(".manga-reader"));
  await answer(page, s, "fetch_chapter_content", content("", { pages: [] }));
  await page.waitForSelector(".manga-reader");
  assert.equal(await page.$eval(".manga-reader", (e) => e.childNodes.length), 0);
  await page.done();
});
