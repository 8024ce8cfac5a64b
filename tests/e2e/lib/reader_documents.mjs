// Documents that keep the reader in the app and keep their own look, shared by the browser test
// (Chromium, development server) and the desktop test (the real window): each goes through the
// two readers (a catalogue chapter from the database; a local .html file and the first chapter
// of a local EPUB), as the hostile tables do.
//
// - A link of the document, clicked with the real pointer, never loads anything in the app's
//   place: the page keeps its address, the reader its document and place, and Back still goes
//   back. A link to a fragment of the document scrolls the reader to the fragment's element,
//   whatever its id is (`top` and `links` too).
// - A style element keeps its rules whatever text it holds (a `<` in an HTML comment around the
//   rules, in a CSS comment, in a string, in a media query's range).
// - A document whose rules limit the height of its page can still be read to its end.
// - A document whose html or body says it runs right to left, in Arabic, does.
// - CSS nested deeper than the engines take is cut, and the rest of the document shows; so is
//   CSS nested less deep that an engine would take minutes to find wrong.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { assertNone } from "./hostile_markup.mjs";
import { withPageSteps } from "./page_steps.mjs";

// A paragraph far enough below the first screen that reaching it takes a scroll.
const filler = (n) =>
  Array.from({ length: n }, (_, i) => `<p>Абзац ${i + 1} для прокрутки.</p>`).join("");
const own = [".own", "color", "rgb(1, 2, 3)"];
const deepRules = (n) =>
  `<style>.own{color:rgb(1, 2, 3)}${"p{".repeat(n)}color:red${"}".repeat(n)}</style>`;

// Entries: id, what it is, markup (one line; "@STYLE@" stands for the address of the app's own
// style sheet), `html` (attributes of the file's and the book's html element; the database's
// chapter starts with an html tag that has them), and what is checked:
// - `stays`: the element marked data-press is clicked with the real pointer, and then nothing
//   changes;
// - `scrollsTo`: the same, and then the element of this id is at the top of the reader;
// - `own`: [selector in the document, property, value] of a rule of the document that applies;
// - `readable`: the element of this id, the document's last, is in sight whole once the reader
//   has scrolled to the end;
// - `rtl`: the document's box runs right to left, in Arabic.
export const cases = [
  {
    id: 1,
    what: "a link to another page of the document, with a fragment",
    markup: `<p><a data-press="" href="notes.html#n1">сноска</a></p>${filler(3)}`,
    stays: true,
  },
  {
    id: 2,
    what: "a link to the app's own page by its path",
    markup: `<p><a data-press="" href="/index.html">в начало</a></p>${filler(3)}`,
    stays: true,
  },
  {
    id: 3,
    what: "a link to the app's own style sheet",
    markup: '<p><a data-press="" href="@STYLE@">стиль</a></p>',
    stays: true,
  },
  {
    id: 4,
    what: "a link to a query of the page",
    markup: '<p><a data-press="" href="?chapter=2">дальше</a></p>',
    stays: true,
  },
  {
    id: 5,
    what: "a link to the page itself",
    markup: '<p><a data-press="" href="">сюда</a></p>',
    stays: true,
  },
  {
    id: 6,
    what: "an SVG link to another page",
    markup:
      '<svg width="120" height="40"><a data-press="" href="notes.html"><rect width="120" height="40" fill="rgb(0, 90, 0)"></rect></a></svg>',
    stays: true,
  },
  {
    id: 7,
    what: "a fragment link to a footnote",
    markup: `<p><a data-press="" href="#n1">[1]</a></p>${filler(40)}<p id="n1">1. Сноска.</p>${filler(40)}`,
    scrollsTo: "n1",
  },
  {
    id: 8,
    what: "a fragment link to an id named as a property of the window",
    markup: `<p><a data-press="" href="#top">наверх</a></p>${filler(40)}<h3 id="top">Цель</h3>${filler(40)}`,
    scrollsTo: "top",
  },
  {
    id: 9,
    what: "a fragment link to an id named as a property of the document",
    markup: `<p><a data-press="" href="#links">ссылки</a></p>${filler(40)}<h3 id="links">Ссылки</h3>${filler(40)}`,
    scrollsTo: "links",
  },
  {
    id: 10,
    what: "a fragment link to an anchor's name",
    markup: `<p><a data-press="" href="#contains">оглавление</a></p>${filler(40)}<p><a name="contains">Оглавление</a></p>${filler(40)}`,
    scrollsTo: "contains",
  },
  {
    id: 11,
    what: "a style element in an HTML comment",
    markup: '<style><!-- .own{color:rgb(1, 2, 3)} --></style><p class="own">Свой абзац.</p>',
    own,
  },
  {
    id: 12,
    what: "a tag and an address in a CSS comment",
    markup:
      '<style>/* <p> and <br/>, a@b.example */ .own{color:rgb(1, 2, 3)}</style><p class="own">Свой абзац.</p>',
    own,
  },
  {
    id: 13,
    what: "a closing tag in a string",
    markup:
      '<style>.own::after{content:"</p>"}.own{color:rgb(1, 2, 3)}</style><p class="own">Свой абзац.</p>',
    own,
  },
  {
    id: 14,
    what: "a media query's range",
    markup:
      '<style>@media (width<100000px){.own{color:rgb(1, 2, 3)}}</style><p class="own">Свой абзац.</p>',
    own,
  },
  {
    id: 15,
    what: "a page whose height is limited",
    markup: `<style>html{max-height:100px;overflow:hidden}body{height:100px}</style>${filler(60)}<p id="end">Конец.</p>`,
    readable: "end",
  },
  {
    id: 16,
    what: "a box whose height is limited",
    markup: `<style>:root{height:50px!important;max-block-size:50px!important;overflow:clip}</style>${filler(60)}<p id="end">Конец.</p>`,
    readable: "end",
  },
  {
    id: 17,
    what: "an Arabic document that runs right to left",
    markup: '<p>هذا نص عربي.</p><p id="end">النهاية</p>',
    html: 'dir="rtl" lang="ar"',
    rtl: true,
  },
  {
    id: 18,
    what: "a thousand nested rules",
    markup: `${deepRules(1000)}<p class="own">Свой абзац.</p>${filler(3)}<p id="end">Конец.</p>`,
    own,
    readable: "end",
  },
  {
    id: 19,
    what: "twenty thousand nested rules",
    markup: `${deepRules(20000)}<p class="own">Свой абзац.</p><p id="end">Конец.</p>`,
    own,
    readable: "end",
  },
  {
    id: 20,
    what: "a style attribute nested twenty thousand deep",
    markup: `<p style="color:${"color-mix(in srgb,".repeat(20000)}red${",blue)".repeat(20000)}">x</p><p class="own" style="color:rgb(1, 2, 3)">Свой абзац.</p><p id="end">Конец.</p>`,
    own,
    readable: "end",
  },
  {
    id: 21,
    what: "a color that is not one, nested thirty deep",
    markup: `<style>p{color:${"color-mix(in srgb,".repeat(30)}${",blue)".repeat(30)}}</style><p class="own" style="color:rgb(1, 2, 3)">Свой абзац.</p><p id="end">Конец.</p>`,
    own,
    readable: "end",
  },
  {
    id: 22,
    what: "rules nested forty deep, each a descendant of its parent",
    markup: `<style>.own{color:rgb(1, 2, 3)}${"div{& div div ".repeat(40)}p{color:red}${"}".repeat(40)}</style>${"<div>".repeat(60)}<p class="own">Свой абзац.</p>${"</div>".repeat(60)}<p id="end">Конец.</p>`,
    own,
    readable: "end",
  },
];

export const chapterTitle = (c) => `Document ${c.id}`;
export const novelTitle = "Reader Documents";

// The fixtures of writeFixtures (lib/hostile_markup.mjs) for this table; `style` is the address
// of the app's style sheet.
export const fixtureOptions = (style) => ({
  list: cases.map((c) => ({ ...c, markup: c.markup.replaceAll("@STYLE@", style) })),
  novelTitle,
  name: "document",
  title: chapterTitle,
});

// Runs in the page: opens the reader on one case, marks the page (a mark that a page loaded in
// its place would not have), and gives the centre of the element to press with the pointer.
const openCase = withPageSteps(async (arg, steps) => {
  const failed = await steps.openReader(arg);
  if (failed) return { failed };
  window.__readerDocumentsMark = arg.heading;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const pressed = steps.find(".text-reader [data-press]");
  const content = steps.find(".reader-content");
  const place = {
    href: location.href,
    title: steps.find(".reader-title")?.textContent,
    scrollTop: content.scrollTop,
  };
  if (!pressed) return { place, press: null };
  const r = pressed.getBoundingClientRect();
  return { place, press: { x: r.left + r.width / 2, y: r.top + r.height / 2 } };
});

// Runs in the page after the press: what the reader shows. A link's click that would load
// something in the page's place has had time to: what shows is what the click left.
const probeCase = withPageSteps(
  async ({ heading, pressed, scrollsTo, own, readable, rtl }, steps) => {
    const { find, until, sleep } = steps;
    const content = find(".reader-content");
    const box = find(".text-reader > div");
    const out = {};
    if (pressed) await sleep(1500);
    out.mark = window.__readerDocumentsMark === heading;
    out.place = {
      href: location.href,
      title: find(".reader-title")?.textContent,
      scrollTop: content?.scrollTop ?? null,
    };
    out.back = (() => {
      const b = find(".reader-header .back-btn")?.getBoundingClientRect();
      return b ? { x: b.left + b.width / 2, y: b.top + b.height / 2 } : null;
    })();
    if (!box) return { ...out, failed: `no document box: ${content?.textContent?.slice(0, 200)}` };
    if (scrollsTo) {
      const target = box.querySelector(`[id="${scrollsTo}"], a[name="${scrollsTo}"]`);
      const at = () =>
        Math.round(target.getBoundingClientRect().top - content.getBoundingClientRect().top);
      await until(() => target && Math.abs(at()) <= 2, 3000);
      out.target = target ? at() : "missing";
    }
    if (own) {
      const el = box.querySelector(own[0]);
      out.own = el ? getComputedStyle(el).getPropertyValue(own[1]) : "missing";
    }
    if (readable) {
      const end = box.querySelector(`#${readable}`);
      if (end) {
        // As far down as the reader can scroll: the reader's own scrolling box to its end (a box
        // inside it whose overflow is hidden does not scroll for the reader, and is not scrolled
        // here either).
        content.scrollTop = content.scrollHeight;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const r = end.getBoundingClientRect();
        const c = content.getBoundingClientRect();
        const under = document.elementFromPoint(
          r.left + Math.min(r.width, 40) / 2,
          r.top + r.height / 2
        );
        out.readable =
          r.top >= c.top - 1 && r.bottom <= c.bottom + 1 && (under === end || end.contains(under))
            ? true
            : `the last paragraph at ${Math.round(r.top)}..${Math.round(r.bottom)} in ${Math.round(c.top)}..${Math.round(c.bottom)}, under it ${under?.localName}.${under?.className}`;
        content.scrollTop = 0;
      } else {
        out.readable = "missing";
      }
    }
    if (rtl) {
      const p = box.querySelector("#end");
      const range = document.createRange();
      range.selectNodeContents(p);
      const text = range.getBoundingClientRect();
      const edge = p.getBoundingClientRect();
      out.rtl = {
        direction: getComputedStyle(box).direction,
        paragraph: getComputedStyle(p).direction,
        arabic: box.matches(":lang(ar)"),
        // A short paragraph's text stands at its right.
        fromRight: text.left > edge.left + edge.width / 2,
      };
    }
    return out;
  }
);

const cameBack = withPageSteps((arg, steps) => steps.cameBack(arg));

// Walks every case through one path ('reader', 'html' or 'epub', as lib/hostile_styles.mjs
// does); `click(point)` clicks with the real pointer. Resolves with one result per case.
export async function walkCases(evaluate, pathName, fixtures, click) {
  const results = [];
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    const arg = { step: pathName === "reader" ? "reader" : "file", novel: novelTitle };
    if (pathName === "reader") {
      Object.assign(arg, { chapter: chapterTitle(c), heading: chapterTitle(c) });
    } else {
      const file = fixtures[pathName][i];
      Object.assign(arg, {
        preview: pathName === "html" ? path.basename(file, ".html") : chapterTitle(c),
        heading: file,
      });
    }
    let result;
    try {
      const opened = await evaluate(openCase, arg);
      if (opened.failed) {
        result = opened;
      } else {
        if (opened.press) await click(opened.press);
        const probed = await evaluate(probeCase, {
          heading: arg.heading,
          pressed: Boolean(opened.press),
          scrollsTo: c.scrollsTo ?? null,
          own: c.own ?? null,
          readable: c.readable ?? null,
          rtl: Boolean(c.rtl),
        });
        result = { opened: opened.place, ...probed };
        if (probed.back) {
          await click(probed.back);
          result.wentBack = await evaluate(cameBack, { step: arg.step });
        }
      }
    } catch (e) {
      result = { failed: `the page did not answer: ${e.message.split("\n")[0]}` };
    }
    results.push({ case: c, path: pathName, ...result });
    // The walk cannot go on from a view it could not leave.
    if (result.failed || result.wentBack !== true) break;
  }
  return results;
}

// The problems of one result, as text.
export function faults(r) {
  if (r.failed) return [r.failed];
  const c = r.case;
  const out = [];
  if (!r.mark) out.push("the page was loaded again");
  if (r.place.href !== r.opened.href) out.push(`the page's address became ${r.place.href}`);
  if (r.place.title !== r.opened.title) out.push(`the reader shows ${r.place.title}`);
  if (c.stays && r.place.scrollTop !== r.opened.scrollTop)
    out.push(`the reader's place moved to ${r.place.scrollTop}`);
  if (c.scrollsTo && r.target !== "missing" && Math.abs(r.target) > 2)
    out.push(`#${c.scrollsTo} is ${r.target} px from the top`);
  if (c.scrollsTo && r.target === "missing") out.push(`#${c.scrollsTo} is not in the document`);
  if (c.own && r.own !== c.own[2]) out.push(`the document's own rule gives ${c.own[1]} ${r.own}`);
  if (c.readable && r.readable !== true) out.push(`not readable to its end: ${r.readable}`);
  if (c.rtl) {
    const want = { direction: "rtl", paragraph: "rtl", arabic: true, fromRight: true };
    if (Object.entries(want).some(([k, v]) => r.rtl?.[k] !== v))
      out.push(`right to left: ${JSON.stringify(r.rtl)}`);
  }
  if (r.wentBack !== true) out.push(`Back did not go back: ${r.wentBack}`);
  return out;
}

// The address of the app's own style sheet in the build `binaryDir`, as its page names it; null
// when the UI is not built there (the tests then skip).
export function appStyleAddress(binaryDir) {
  try {
    const page = readFileSync(path.join(binaryDir, "backend/context/dist/index.html"), "utf8");
    return page.match(/href="(\/styles-[^"]+\.css)"/)?.[1] ?? null;
  } catch {
    return null;
  }
}

// Fails with every result that has faults, and when the walk stopped before the end of a path.
export function assertKept(results, label) {
  assertNone(results, faults, label);
  for (const p of ["reader", "html", "epub"]) {
    const walked = results.filter((r) => r.path === p).length;
    assert.equal(
      walked,
      cases.length,
      `${label}: the ${p} walk stopped after ${walked} of ${cases.length} documents`
    );
  }
}
