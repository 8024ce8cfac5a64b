// Where the views put the reader, in Chromium against the real back end (the development server
// and the test database): a new catalogue page shows from its top, a new chapter too, and a
// picture wider than the reading column (2000 px) is scaled down to the column, keeping its
// shape, in a database chapter, a local HTML file and a local EPUB, while the column keeps its
// layout. A table of cells that cannot wrap and a <pre> line, both far wider than the column,
// stay inside it there too and scroll sideways on their own. The screenshots go to
// <build>/e2e-screenshots/paging_*.png and pictures_*.png.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { screenshotDir, withCatalogue } from "./lib/browser.mjs";
import { writeEpub } from "./lib/epub.mjs";
import { scratchDir } from "./lib/scratch.mjs";
import { skipReason, startSeededDb } from "./lib/seeded.mjs";

const skip = skipReason({ testHooks: true });

// A 2000 x 1000 picture, as an image file and drawn in the markup itself.
const wide =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000" viewBox="0 0 2000 1000">' +
      '<rect width="2000" height="1000" fill="#335"/><circle cx="1000" cy="500" r="450" fill="#c84"/></svg>'
  );
const drawn =
  '<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000" viewBox="0 0 2000 1000">' +
  '<rect width="2000" height="1000" fill="#353"/><svg x="100" y="100" width="300" height="200">' +
  '<rect width="300" height="200" fill="#ddd"/></svg></svg>';
// A table whose one row cannot wrap (about 3,500 px) and a preformatted line of 400 characters,
// each on one line, so that a chapter keeps it whole. The spaces in the cells do not break.
const wideTable =
  "<table><tr>" +
  Array.from(
    { length: 16 },
    (_, i) => `<td>Столбец\u00a0${i + 1}\u00a0широкой\u00a0таблицы</td>`
  ).join("") +
  "</tr></table>";
const longPre = `<pre>const line = "${"x".repeat(400)}";</pre>`;
const words = (n) =>
  Array.from({ length: n }, (_, i) => `Строка ${i + 1} главы, в которой много слов.`).join(" ");

const novelId = "65d0000000000000000000aa";
const catalog = {
  // 40 novels fill two pages of 18 and a third of 4; the one with pictures is the most viewed.
  novels: Array.from({ length: 40 }, (_, i) => ({
    _id: { $oid: i === 0 ? novelId : `65d00000000000000000${String(i).padStart(4, "0")}` },
    title: i === 0 ? "Wide Pictures" : `Novel ${i + 1}`,
    type: "web novel",
    author: `Author ${i + 1}`,
    coverUrl: "",
    status: "ongoing",
    views: 1000 - i,
    chapters: 2,
  })),
  chapters: [
    // Each picture on a line of its own, so in a paragraph of its own, and one inside the text.
    {
      _id: { $oid: "65e000000000000000000001" },
      novel_id: novelId,
      chapter: 1,
      title: "Глава с картинкой",
      content: [
        words(40),
        `<img src="${wide}" alt="wide">`,
        words(40),
        `Слова и <img src="${wide}" alt="inline" width="2000" height="1000"> внутри абзаца.`,
        drawn,
        wideTable,
        longPre,
        ...Array.from({ length: 20 }, () => words(30)),
      ].join("\n"),
    },
    {
      _id: { $oid: "65e000000000000000000002" },
      novel_id: novelId,
      chapter: 2,
      title: "Вторая глава",
      content: Array.from({ length: 20 }, () => words(30)).join("\n"),
    },
  ],
};

let db;
let scratch;
let picks;

before(async () => {
  if (skip) return;
  scratch = scratchDir("mirevel-pictures-");
  const work = scratch.dir;
  const catalogFile = path.join(work, "catalog.json");
  writeFileSync(catalogFile, JSON.stringify(catalog));
  // An HTML file, shown whole: pictures in paragraphs and outside them. An EPUB, read line by line.
  const html = path.join(work, "pictures.html");
  writeFileSync(
    html,
    `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Pictures</title></head><body>
<h1>Картинки</h1><p>${words(30)}</p><p><img src="${wide}" alt="wide"></p>
<div><img src="${wide}" alt="in a box"></div>${drawn}${wideTable}${longPre}<p>${words(30)}</p>
</body></html>\n`
  );
  const epub = writeEpub(
    work,
    "pictures",
    "Pictures Book",
    `<p>${words(30)}</p>\n<img src="${wide}" alt="wide"/>\n${drawn}\n${wideTable}\n${longPre}`
  );
  picks = path.join(work, "picks.txt");
  writeFileSync(picks, `${html}\n${epub}\n`);
  db = await startSeededDb(catalogFile);
});

after(async () => {
  await db?.stop();
  scratch?.remove();
});

async function withApp(run) {
  const env = { MIREVEL_MONGODB_URI: db.uri, MIREVEL_TEST_PICKS: picks };
  await withCatalogue(
    { tempPrefix: "mirevel-pictures-", env },
    async ({ page, browser }) => {
      const shots = await screenshotDir();
      await run(page, (name) => page.screenshot({ path: path.join(shots, `${name}.png`) }));
      // Calls answered with an error come back with status 400, which the browser also logs.
      assert.deepEqual(
        browser.errors.filter((e) => !/\/ipc\//.test(e) && !/status of 400/.test(e)),
        []
      );
    },
    { catalogue: ".catalog-view .novel-card" }
  );
}

const scrollTop = (page, selector) => page.$eval(selector, (e) => e.scrollTop);
// Scrolls a view's scrolling box to its end; answers how far that is.
const scrollToEnd = (page, selector) =>
  page.$eval(selector, (e) => {
    e.scrollTop = e.scrollHeight;
    return e.scrollTop;
  });

test("a new catalogue page, a new search and a new chapter show from their top", {
  skip,
  timeout: 120_000,
}, async () => {
  await withApp(async (page, shot) => {
    const info = () => page.textContent(".pagination-info");
    assert.equal(await info(), "Page 1 of 3");
    // From the end of page 1, where the page buttons are, to page 2: its first cards show.
    assert.ok((await scrollToEnd(page, ".catalog-content")) > 500);
    await page.click(".pagination-btn >> text=Next →");
    await page.waitForFunction(
      () => document.querySelector(".pagination-info").textContent === "Page 2 of 3"
    );
    assert.equal(await scrollTop(page, ".catalog-content"), 0);
    assert.equal(await page.textContent(".novel-card .novel-title"), "Novel 19");
    await shot("paging_next_page_top");
    // The same back from the end of page 2.
    assert.ok((await scrollToEnd(page, ".catalog-content")) > 500);
    await page.click(".pagination-btn >> text=← Previous");
    await page.waitForFunction(
      () => document.querySelector(".pagination-info").textContent === "Page 1 of 3"
    );
    assert.equal(await scrollTop(page, ".catalog-content"), 0);

    // Back from a novel: the same page of the same search, shown from its top.
    await page.click(".pagination-btn >> text=Next →");
    await page.waitForFunction(
      () => document.querySelector(".pagination-info").textContent === "Page 2 of 3"
    );
    await scrollToEnd(page, ".catalog-content");
    await page.click(".novel-card >> nth=17");
    await page.waitForSelector(".novel-detail-view");
    await page.click(".novel-detail-view .back-btn");
    await page.waitForSelector(".catalog-view .novel-card");
    assert.equal(await info(), "Page 2 of 3");
    assert.equal(await scrollTop(page, ".catalog-content"), 0);

    // A new search from the end of page 2: its first page, from the top.
    await scrollToEnd(page, ".catalog-content");
    await page.fill(".search-input", "Novel");
    await page.waitForFunction(
      () => document.querySelector(".pagination-info").textContent === "Page 1 of 3"
    );
    assert.equal(await scrollTop(page, ".catalog-content"), 0);

    // The reader: from the end of one chapter, the next one shows from its top.
    await page.fill(".search-input", "Wide Pictures");
    await page.click(".novel-card");
    await page.click(".chapter-item >> nth=0 >> .chapter-info-section");
    await page.waitForSelector(".text-reader p");
    assert.ok((await scrollToEnd(page, ".reader-content")) > 500);
    await page.click(".nav-btn >> text=Следующая →");
    await page.waitForFunction(
      () =>
        document.querySelector(".reader-title").textContent === "Вторая глава" &&
        document.querySelector(".text-reader p")
    );
    assert.equal(await scrollTop(page, ".reader-content"), 0);
  });
});

// Every picture in the reader's text, every table and <pre> block (outermost ones), the column
// they sit in, and whether the reader or the document scrolls sideways. A block's own scrolling
// is tried by scrolling it to its end and back. Measured once every image has loaded.
async function measure(page) {
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".text-reader img")].every(
      (i) => i.complete && i.naturalWidth > 0
    )
  );
  return page.evaluate(() => {
    const column = document.querySelector(".text-reader");
    const style = getComputedStyle(column);
    const box = column.getBoundingClientRect();
    const left = box.left + parseFloat(style.paddingLeft);
    const right = box.right - parseFloat(style.paddingRight);
    const scroller = document.querySelector(".reader-content");
    const paragraph = column.querySelector("p");
    return {
      column: {
        width: box.width,
        left,
        right,
        padding: style.padding,
        lineHeight: style.lineHeight,
        fontSize: style.fontSize,
        indent: paragraph && getComputedStyle(paragraph).textIndent,
      },
      room: scroller.clientWidth,
      reader: { clientWidth: scroller.clientWidth, scrollWidth: scroller.scrollWidth },
      document: {
        clientWidth: document.documentElement.clientWidth,
        scrollWidth: document.documentElement.scrollWidth,
      },
      sideways: scroller.scrollWidth > scroller.clientWidth,
      pictures: [...column.querySelectorAll("img, svg")]
        .filter((e) => !e.parentElement.closest("svg"))
        .map((e) => {
          const r = e.getBoundingClientRect();
          return {
            what: e.getAttribute("alt") ?? e.localName,
            left: r.left,
            right: r.right,
            width: r.width,
            height: r.height,
          };
        }),
      blocks: [...column.querySelectorAll("table, pre")]
        .filter((e) => !e.parentElement.closest("table, pre"))
        .map((e) => {
          const r = e.getBoundingClientRect();
          e.scrollLeft = e.scrollWidth;
          const scrolledTo = e.scrollLeft;
          e.scrollLeft = 0;
          return {
            what: e.localName,
            left: r.left,
            right: r.right,
            clientWidth: e.clientWidth,
            scrollWidth: e.scrollWidth,
            scrolledTo,
          };
        }),
      // An svg inside a drawing is part of it: 300 x 200 of the drawing's 2000 x 1000.
      inner: [...column.querySelectorAll("svg svg")].map((e) => {
        const r = e.getBoundingClientRect();
        const outer = e.parentElement.closest("svg").getBoundingClientRect();
        return [r.width / outer.width, r.height / outer.height];
      }),
    };
  });
}

// The column as the stylesheet lays it out: at most 800 px wide with its padding, line height
// and paragraph indent; every picture inside it, half as high as it is wide; the table and the
// <pre> block inside it, each scrolling sideways over its own width. Neither the reader nor the
// document scrolls sideways.
function assertFits(m, pictures) {
  const expectedWidth = Math.min(800, m.room);
  assert.ok(
    Math.abs(m.column.width - expectedWidth) < 1,
    `column ${m.column.width}, expected ${expectedWidth}`
  );
  assert.equal(m.column.padding, "48px 32px");
  assert.equal(m.column.fontSize, "17.6px");
  assert.equal(m.column.lineHeight, "31.68px");
  if (m.column.indent !== null) assert.equal(m.column.indent, "35.2px");
  assert.equal(m.sideways, false, `the reader scrolls sideways: ${JSON.stringify(m.reader)}`);
  assert.ok(
    m.document.scrollWidth <= m.document.clientWidth,
    `the document scrolls sideways: ${JSON.stringify(m.document)}`
  );
  assert.deepEqual(
    m.pictures.map((p) => p.what),
    pictures
  );
  for (const p of m.pictures) {
    assert.ok(
      p.left >= m.column.left - 0.5 && p.right <= m.column.right + 0.5,
      `${p.what} spans ${p.left}..${p.right}, the column ${m.column.left}..${m.column.right}`
    );
    assert.ok(p.width > 200, `${p.what} is ${p.width} px wide`);
    assert.ok(Math.abs(p.height - p.width / 2) <= 1, `${p.what} is ${p.width} x ${p.height}`);
  }
  assert.deepEqual(
    m.blocks.map((b) => b.what),
    ["table", "pre"]
  );
  for (const b of m.blocks) {
    assert.ok(
      b.left >= m.column.left - 0.5 && b.right <= m.column.right + 0.5,
      `${b.what} spans ${b.left}..${b.right}, the column ${m.column.left}..${m.column.right}`
    );
    assert.ok(
      b.scrollWidth > 2 * b.clientWidth,
      `${b.what} is ${b.scrollWidth} px wide in a box of ${b.clientWidth} px`
    );
    assert.equal(
      b.scrolledTo,
      b.scrollWidth - b.clientWidth,
      `${b.what} scrolled to ${b.scrolledTo} of ${b.scrollWidth - b.clientWidth}`
    );
  }
  assert.equal(m.inner.length, 1);
  for (const [w, h] of m.inner)
    assert.ok(Math.abs(w - 0.15) < 0.01 && Math.abs(h - 0.2) < 0.01, `${w} x ${h}`);
}

// What the reader measured, for the test's log: the column, the reader's and the document's
// scrolling widths, and each wide block's own.
function describe(where, m) {
  const blocks = m.blocks.map((b) => `${b.what} ${b.clientWidth}/${b.scrollWidth}`).join(", ");
  return (
    `${where}: column ${m.column.width} px; reader ${m.reader.clientWidth}/${m.reader.scrollWidth}; ` +
    `document ${m.document.clientWidth}/${m.document.scrollWidth}; ${blocks} (client/scroll width)`
  );
}

// Scrolls the table into view and halfway along, for a screenshot that shows it cut by the column.
const showTable = (page) =>
  page.$eval(".text-reader table", (e) => {
    e.scrollIntoView({ block: "center" });
    e.scrollLeft = (e.scrollWidth - e.clientWidth) / 2;
  });

test("a 2000 px picture, a wide table and a long <pre> line fit the reading column in a chapter, an HTML file and an EPUB", {
  skip,
  timeout: 120_000,
}, async (t) => {
  await withApp(async (page, shot) => {
    // A database chapter, in a wide window and in a window narrower than the column.
    await page.fill(".search-input", "Wide Pictures");
    await page.click(".novel-card");
    await page.click(".chapter-item >> nth=0 >> .chapter-info-section");
    await page.waitForSelector(".text-reader p");
    const inChapter = ["wide", "inline", "svg"];
    let m = await measure(page);
    t.diagnostic(describe("chapter", m));
    assertFits(m, inChapter);
    const first = await page.$eval(".text-reader img", (e) => e.getBoundingClientRect().width);
    assert.ok(first > 600, `the picture is ${first} px wide in a column of 736 px`);
    await page.$eval(".text-reader img", (e) => e.scrollIntoView({ block: "center" }));
    await shot("pictures_chapter");
    await showTable(page);
    await shot("pictures_chapter_table");
    await page.setViewportSize({ width: 600, height: 800 });
    m = await measure(page);
    t.diagnostic(describe("chapter, narrow window", m));
    assertFits(m, inChapter);
    await shot("pictures_chapter_narrow");
    await page.setViewportSize({ width: 1280, height: 800 });

    // The local files the picker hands over: the HTML file, then the EPUB.
    await page.click(".reader-view .back-btn");
    await page.click(".novel-detail-view .back-btn");
    await page.click(".local-file-btn");
    for (const [name, pictures] of [
      ["html", ["wide", "in a box", "svg"]],
      ["epub", ["wide", "svg"]],
    ]) {
      await page.click(".pick-file-btn");
      await page.click(".start-reading-btn");
      await page.waitForSelector(".text-reader img");
      m = await measure(page);
      t.diagnostic(describe(name, m));
      assertFits(m, pictures);
      await page.$eval(".text-reader img", (e) => e.scrollIntoView({ block: "start" }));
      await shot(`pictures_${name}`);
      await showTable(page);
      await shot(`pictures_${name}_table`);
      await page.click(".reader-view .back-btn");
      await page.waitForSelector(".local-file-view .empty-state");
    }
  });
});
