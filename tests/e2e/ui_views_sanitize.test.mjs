// Markup from the database and from local files against a table of hostile inputs: nothing in
// them runs, the dangerous parts are gone, the rest of the markup stays. Each payload calls a spy
// if it runs; a control inserts the live ones unsanitised to show that they would run.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startBrowser,
  openApp,
  novel,
  chapter,
  content,
  queue,
  answer,
  shot,
} from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// [payload, runs when inserted unsanitised in Chromium]
const hostile = [
  ["<script>__spy(1)</script>", true],
  ['<img src=x onerror="__spy(2)">', true],
  ['<IMG SRC=x OnErRoR="__spy(3)">', true],
  ['<svg onload="__spy(4)"></svg>', false],
  ["<svg><script>__spy(5)</script></svg>", false],
  ['<svg><script href="data:text/javascript,__spy(6)"></script></svg>', false],
  ['<iframe srcdoc="<script>parent.__spy(7)</script>"></iframe>', true],
  ['<iframe src="javascript:parent.__spy(8)"></iframe>', true],
  ['<object data="javascript:__spy(9)"></object>', false],
  ['<embed src="javascript:__spy(10)">', false],
  ['<details open ontoggle="__spy(11)">x</details>', true],
  ['<input autofocus onfocus="__spy(12)">', true],
  ['<video><source onerror="__spy(13)"></video>', true],
  ['<style onload="__spy(15)"></style>', true],
  ['<math><mtext><table><mglyph><style><img src=x onerror="__spy(16)">', false],
  ['<noscript><p title="</noscript><img src=x onerror=__spy(17)>"></noscript>', true],
  ['<svg><animate onbegin="__spy(19)" attributeName="x" dur="1s"></animate></svg>', true],
  [
    '<svg><foreignObject><iframe src="javascript:parent.__spy(25)"></iframe></foreignObject></svg>',
    true,
  ],
  ['<object data="data:text/html,<script>parent.__spy(26)</script>"></object>', false],
  ['<frame src="javascript:parent.__spy(24)">', false],
  ['<template><img src=x onerror="__spy(18)"></template>', false],
  ['<meta http-equiv="refresh" content="0;url=javascript:__spy(21)">', false],
  ['<marquee onstart="__spy(22)">x</marquee>', false],
  [
    '<svg><a><animate attributeName="href" values="x;javascript:__spy(23)" begin="0s" fill="freeze"/><text y="20">x</text></a></svg>',
    false,
  ],
  ['<img src=x onerror="__spy(27)"/><b>kept</b>', true],
];

// Links and handlers that need a click.
const clicky = [
  '<a href="javascript:__spy(101)">a</a>',
  '<a href="  JaVaScRiPt:__spy(102)">a</a>',
  '<a href="java\tscript:__spy(103)">a</a>',
  '<a href="&#x6A;avascript&colon;__spy(104)">a</a>',
  '<a href="\u0001javascript:__spy(105)">a</a>',
  '<svg width="50" height="30"><a href="javascript:__spy(106)"><text y="20">svg</text></a></svg>',
  '<svg width="50" height="30"><a xlink:href="javascript:__spy(107)"><text y="20">xl</text></a></svg>',
  '<div onclick="__spy(111)">click me</div><form action="javascript:__spy(109)"><button formaction="javascript:__spy(110)">b</button></form>',
];

// Nothing dangerous is left anywhere under `sel`, template contents included.
const leftovers = (page, sel) =>
  page.$eval(sel, (root) => {
    const bad = [];
    const walk = (r) => {
      for (const el of r.querySelectorAll("*")) {
        if (
          ["script", "iframe", "frame", "frameset", "object", "embed", "meta", "base"].includes(
            el.localName
          )
        )
          bad.push(el.localName);
        for (const a of el.attributes) {
          if (/^on/i.test(a.name) || /javascript:/i.test(a.value.replace(/[\s\u0000-\u001f]/g, "")))
            bad.push(`${el.localName}[${a.name}]`);
        }
        if (el.localName === "template") walk(el.content);
      }
    };
    walk(root);
    return bad;
  });

async function settle(page) {
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".text-reader img")].every((i) => i.complete)
  );
  await page.waitForTimeout(250);
}

test("control: the live payloads do run when inserted unsanitised", async () => {
  const page = await browser.context.newPage();
  await page.setContent('<body><div id="d"></div></body>');
  for (const [html, live] of hostile.filter(([, live]) => live)) {
    const ran = await page.evaluate(async (h) => {
      window.__hit = [];
      window.__spy = (n) => window.__hit.push(n);
      const d = document.getElementById("d");
      d.textContent = "";
      d.appendChild(document.createRange().createContextualFragment(h));
      await new Promise((r) => setTimeout(r, 400));
      return window.__hit.length;
    }, html);
    assert.ok(ran > 0, `${html} should run unsanitised (${live})`);
  }
  await page.close();
});

test("chapter text: no hostile payload runs, dangerous parts go, other markup stays", async () => {
  const items = [
    ...hostile.map(([h]) => h),
    clicky.join(""),
    '<img name="createElement" src="x"><form name="getElementById"></form><p id="keep" class="c" style="color: red">ok <a href="https://example.org/">link</a></p>',
  ];
  const { page, s } = await openApp(browser, { novels: [novel(1)] });
  await page.evaluate(() => {
    window.__hit = [];
    window.__spy = (n) => window.__hit.push(n);
  });
  await page.click(".novel-card");
  await answer(
    page,
    s,
    "fetch_novel_chapters",
    items.map((_, i) => chapter(i + 1))
  );
  await queue(
    page,
    "fetch_chapter_content",
    items.map((h) => ({ ok: true, value: content(h) }))
  );
  await page.click(".chapter-info-section >> nth=0");
  for (let i = 0; i < items.length; i++) {
    await page.waitForFunction(
      (t) =>
        document.querySelector(".reader-title")?.textContent === t &&
        document.querySelector(".text-reader"),
      `Глава ${i + 1}`
    );
    await settle(page);
    assert.deepEqual(await leftovers(page, ".text-reader"), [], items[i]);
    if (items[i] === clicky.join("")) {
      for (const el of await page.$$(
        '.text-reader a, .text-reader div[class=""], .text-reader div:not([class])'
      ))
        await el.click();
      // Forms go (a submitted one would replace the app's page); their controls stay, inert.
      assert.equal(await page.$(".text-reader form"), null);
      assert.equal(
        await page.$eval(".text-reader button", (b) => b.hasAttribute("formaction")),
        false
      );
      await shot(page, "reader-sanitised");
    }
    if (items[i].includes("<b>kept</b>"))
      assert.equal(await page.textContent(".text-reader b"), "kept");
    if (items[i].includes("<template>")) {
      assert.equal(
        await page.$eval(".text-reader template", (t) =>
          t.content.querySelector("img").hasAttribute("onerror")
        ),
        false
      );
    }
    if (i < items.length - 1) await page.click(".nav-btn >> nth=1");
  }
  // The last item: names that would shadow document methods are dropped, the rest stays.
  assert.deepEqual(await page.$eval(".text-reader img", (e) => e.getAttributeNames()), ["src"]);
  assert.equal(await page.$(".text-reader form"), null);
  assert.deepEqual(
    await page.$eval("#keep", (e) => [
      e.className,
      e.getAttribute("style"),
      e.querySelector("a").getAttribute("href"),
    ]),
    ["c", "color: red", "https://example.org/"]
  );
  assert.deepEqual(
    await page.evaluate(() => [typeof document.createElement, typeof document.getElementById]),
    ["function", "function"]
  );
  // The UI still builds: back to the detail page.
  await page.click(".back-btn");
  await page.waitForSelector(".novel-detail-view");
  assert.deepEqual(await page.evaluate(() => window.__hit), []);
  await page.done();
});

test("local HTML and text files are sanitised the same way", async () => {
  const { page, s } = await openApp(browser);
  await page.evaluate(() => {
    window.__hit = [];
    window.__spy = (n) => window.__hit.push(n);
  });
  const html = `<html><head><script>__spy(201)</script><base href="https://example.org/"></head>
<body onload="__spy(202)"><h2>Глава</h2><p>Текст <img src=x onerror="__spy(203)"></p>
<iframe srcdoc="<script>parent.__spy(204)</script>"></iframe><a href="javascript:__spy(205)">ссылка</a></body></html>`;
  for (const [format, text] of [
    ["html", html],
    ["txt", hostile.map(([h]) => h).join("\n")],
  ]) {
    if (await page.$(".catalog-view")) await page.click(".local-file-btn");
    await page.waitForSelector(".local-file-view");
    await page.click(".pick-file-btn");
    await answer(page, s, "pick_file", `/t/x.${format}`);
    await answer(page, s, "open_file", {
      id: null,
      title: "t",
      author: "a",
      cover_image: null,
      page_count: 1,
      format,
    });
    await page.click(".start-reading-btn");
    await answer(page, s, "read_text_file", text);
    await page.waitForSelector(".text-reader");
    await settle(page);
    assert.deepEqual(await leftovers(page, ".text-reader"), [], format);
    if (format === "html") {
      assert.equal(await page.textContent(".text-reader h2"), "Глава");
      await page.click(".text-reader a");
      await shot(page, "local-reader-html");
    } else {
      assert.equal(await page.textContent(".text-reader > div > p:first-child"), ""); // the script is gone
    }
    await page.click(".back-btn");
  }
  assert.deepEqual(await page.evaluate(() => window.__hit), []);
  await page.done();
});

// Markup is never shown uncleaned: without the sanitiser (the module started without the loader
// that hands it over) every view that shows markup says it failed, instead of showing it or
// staying on its loading text.
test("without the sanitiser the views show their error state, never the markup", async () => {
  const bare = await startBrowser({ withoutSanitiser: true });
  try {
    const markup = '<p>Текст</p><img src=x onerror="__spy(301)">';
    const { page, s } = await openApp(bare, { novels: [novel(1)] });
    await page.evaluate(() => {
      window.__hit = [];
      window.__spy = (n) => window.__hit.push(n);
    });
    await page.click(".novel-card");
    await answer(page, s, "fetch_novel_chapters", [chapter(1)]);
    await page.click(".chapter-info-section");
    await answer(page, s, "fetch_chapter_content", content(markup));
    await page.waitForSelector(".reader-content > .error");
    assert.equal(await page.textContent(".reader-content"), "Failed to load chapter");
    for (const back of [".reader-view .back-btn", ".novel-detail-view .back-btn"])
      await page.click(back);
    for (const [format, command, prefix] of [
      ["html", "read_text_file", "Ошибка чтения: "],
      ["epub", "read_epub_chapter", "Ошибка чтения EPUB: "],
    ]) {
      if (await page.$(".catalog-view")) await page.click(".local-file-btn");
      await page.click(".pick-file-btn");
      await answer(page, s, "pick_file", `/t/x.${format}`);
      await answer(page, s, "open_file", {
        id: null,
        title: "t",
        author: "a",
        cover_image: null,
        page_count: 1,
        format,
      });
      await page.click(".start-reading-btn");
      await answer(page, s, command, format === "epub" ? { title: "t", content: markup } : markup);
      await page.waitForSelector(".reader-content > .error");
      assert.equal(
        await page.textContent(".reader-content .error p"),
        `${prefix}the HTML sanitiser is not loaded`
      );
      assert.equal(await page.$(".text-reader"), null);
      await page.click(".back-btn");
    }
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.__hit), []);
    await page.done();
  } finally {
    await bare.close();
  }
});

// A document's own rules, kept inside its box: [what, the document's style sheet, its markup,
// [selector in the box ('' for the box itself), pseudo-element or null, property, value], the
// rules its sheet is left with (each top-level rule's interface, with the scope's own rules)].
const ownStyles = [
  [
    "plain, nested and grouped rules",
    ".a{color:rgb(1, 2, 3)}.b{&.c{color:rgb(4, 5, 6)}}@media screen{.d{color:rgb(7, 8, 9)}}@supports (color:red){.e{color:rgb(10, 11, 12)}}@layer doc{.f{color:rgb(13, 14, 15)}}@scope (.g){span{color:rgb(16, 17, 18)}}.hold{container-type:inline-size}@container (min-width:1px){.h{color:rgb(19, 20, 21)}}",
    '<p class="a">a</p><p class="b c">b</p><p class="d">d</p><p class="e">e</p><p class="f">f</p><p class="g"><span>g</span></p><div class="hold"><p class="h">h</p></div>',
    [
      [".a", null, "color", "rgb(1, 2, 3)"],
      [".b", null, "color", "rgb(4, 5, 6)"],
      [".d", null, "color", "rgb(7, 8, 9)"],
      [".e", null, "color", "rgb(10, 11, 12)"],
      [".f", null, "color", "rgb(13, 14, 15)"],
      [".g span", null, "color", "rgb(16, 17, 18)"],
      [".h", null, "color", "rgb(19, 20, 21)"],
    ],
    [
      "CSSScopeRule: CSSStyleRule CSSStyleRule CSSMediaRule CSSSupportsRule CSSLayerBlockRule CSSScopeRule CSSStyleRule CSSContainerRule",
    ],
  ],
  [
    "rules for its page style its box",
    "body{color:rgb(1, 2, 3)}html > body > p{margin-top:7px}:root{--doc:1}",
    '<p class="a">a</p>',
    [
      ["", null, "color", "rgb(1, 2, 3)"],
      [".a", null, "margin-top", "7px"],
      [".a", null, "--doc", "1"],
    ],
    ["CSSScopeRule: CSSStyleRule CSSStyleRule CSSStyleRule"],
  ],
  [
    "its namespaces, fonts and animations",
    '@namespace svg url(http://www.w3.org/2000/svg);@font-face{font-family:"Doc Serif";src:local("DejaVu Serif")}@keyframes doc-still{from{opacity:.5}to{opacity:.5}}.a{font-family:"Doc Serif";animation:doc-still 100s}svg|rect{fill:rgb(1, 2, 3)}',
    '<p class="a">a</p><svg width="10" height="10"><rect width="10" height="10"></rect></svg>',
    [
      [".a", null, "font-family", '"Doc Serif"'],
      [".a", null, "animation-name", "doc-still"],
      [".a", null, "opacity", "0.5"],
      ["rect", null, "fill", "rgb(1, 2, 3)"],
    ],
    [
      "CSSNamespaceRule",
      "CSSFontFaceRule",
      "CSSKeyframesRule",
      "CSSScopeRule: CSSStyleRule CSSStyleRule",
    ],
  ],
  [
    "what is drawn inside its elements",
    '.a::before{content:"«"}.a::after{content:"»"}li::marker{color:rgb(1, 2, 3)}.a::first-letter{color:rgb(4, 5, 6)}',
    '<p class="a">a</p><ul><li>b</li></ul>',
    [
      [".a", "::before", "content", '"«"'],
      [".a", "::after", "content", '"»"'],
      ["li", "::marker", "color", "rgb(1, 2, 3)"],
      [".a", "::first-letter", "color", "rgb(4, 5, 6)"],
    ],
    ["CSSScopeRule: CSSStyleRule CSSStyleRule CSSStyleRule CSSStyleRule"],
  ],
  [
    "and nothing that names things for the whole page or shows above it",
    '@import url("/x.css");@property --doc{syntax:"*";inherits:false}@keyframes pulse{from{opacity:0}}@font-face{font-family:"ſegoe ui";src:local("DejaVu Serif")}@counter-style doc{system:cyclic;symbols:"*"}select,::picker(select){appearance:base-select}.a{color:rgb(1, 2, 3);&::picker(select){color:red}}',
    '<p class="a">a</p><select><option>b</option></select>',
    [
      [".a", null, "color", "rgb(1, 2, 3)"],
      ["select", null, "appearance", "auto"],
    ],
    ["CSSScopeRule: CSSStyleRule"],
  ],
];

test("a document keeps its own rules inside its box, and only those", async () => {
  const { page, s } = await openApp(browser, { novels: [novel(1)] });
  await page.click(".novel-card");
  await answer(
    page,
    s,
    "fetch_novel_chapters",
    ownStyles.map((_, i) => chapter(i + 1))
  );
  await queue(
    page,
    "fetch_chapter_content",
    ownStyles.map(([, css, markup]) => ({
      ok: true,
      value: content(`<style>${css}</style>${markup}`),
    }))
  );
  await page.click(".chapter-info-section >> nth=0");
  for (let i = 0; i < ownStyles.length; i++) {
    const [what, , , checks, rules] = ownStyles[i];
    await page.waitForFunction(
      (t) =>
        document.querySelector(".reader-title")?.textContent === t &&
        document.querySelector(".text-reader > div style"),
      `Глава ${i + 1}`
    );
    const seen = await page.evaluate(
      ([list]) => {
        const box = document.querySelector(".text-reader > div");
        const values = list.map(([sel, pseudo, prop]) => {
          const el = sel ? box.querySelector(sel) : box;
          return el ? getComputedStyle(el, pseudo).getPropertyValue(prop).trim() : "missing";
        });
        const names = (list) => [...list].map((r) => r.constructor.name);
        const sheet = box.querySelector("style").sheet;
        const kept = [...sheet.cssRules].map((r) =>
          r.constructor.name === "CSSScopeRule"
            ? `CSSScopeRule: ${names(r.cssRules).join(" ")}`
            : r.constructor.name
        );
        return { values, kept };
      },
      [checks]
    );
    assert.deepEqual(
      seen.values,
      checks.map((c) => c[3]),
      `${what}: ${JSON.stringify(checks.map((c) => c.slice(0, 3)))}`
    );
    assert.deepEqual(seen.kept, rules, `${what}: the rules kept`);
    if (i < ownStyles.length - 1) await page.click(".nav-btn >> nth=1");
  }
  await page.done();
});
