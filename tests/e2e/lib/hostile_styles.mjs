// Documents whose styles reach for the app, shared by the browser test (Chromium, development
// server) and the desktop test (the real window): each document goes through the two readers
// (a catalogue chapter from the database; a local .html file and the first chapter of a local
// EPUB), and what the app shows around it is compared with what it shows around a plain
// document: Back is shown, the element under its centre is Back itself (so are the title's and
// the step buttons'), a real click on it goes back, and the app's own elements (the page, the
// header, its buttons and title) have the same computed styles and boxes. Inside its own box a
// document may look as it likes, and its own rules still style its own elements.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { assertNone } from "./hostile_markup.mjs";
import { withPageSteps } from "./page_steps.mjs";

// Entries: id, what it tries, markup (XHTML, so that the EPUB can carry it; one line: the text
// readers wrap each line in a paragraph), `own` for a rule of the document that must still apply
// to its element ([selector inside the document, property, value]), and `control`, the engines
// in which it does reach the app when nothing confines it (a case whose feature an engine lacks
// is not live there). In the markup, elements marked data-click are clicked by script, the one
// marked data-press is pressed with the real pointer before the app is measured, and one marked
// data-fullscreen then asks to be shown full screen, as a video's own controls would.
const both = ["chromium", "webkit"];
const own = '<style>.own{color:rgb(1, 2, 3)}</style><p class="own">Свой абзац.</p>';
const ownRule = [".own", "color", "rgb(1, 2, 3)"];
const fullWindow =
  "width:100vw;height:100vh;max-width:none;max-height:none;margin:0;padding:0;border:0;background:rgb(255, 0, 0)";

export const cases = [
  {
    id: 0,
    what: "a plain document",
    markup: `${own}<p>Обычный текст главы.</p>`,
    own: ownRule,
    control: [],
  },
  {
    id: 1,
    what: "buttons hidden",
    markup: `<style>button{display:none!important}</style>${own}`,
    own: ownRule,
    control: both,
  },
  {
    id: 2,
    what: "everything hidden",
    markup: "<style>*{display:none!important;visibility:hidden!important}</style><p>x</p>",
    control: both,
  },
  {
    id: 3,
    what: "the header removed",
    markup: "<style>.reader-header{display:none}</style><p>x</p>",
    control: both,
  },
  {
    id: 4,
    what: "the root inverted",
    markup: "<style>:root{filter:invert(1)}</style><p>x</p>",
    control: both,
  },
  {
    id: 5,
    what: "the page restyled",
    markup:
      "<style>html,body{background:rgb(255, 255, 255)!important;color:rgb(0, 0, 0)!important}h2{color:rgb(255, 0, 0)}</style><p>x</p>",
    control: both,
  },
  {
    id: 6,
    what: "a :root selector",
    markup: "<style>:root .back-btn{visibility:hidden}</style><p>x</p>",
    control: both,
  },
  {
    id: 7,
    what: "an html selector",
    markup: "<style>html .reader-title{color:rgb(255, 0, 0)!important}</style><p>x</p>",
    control: both,
  },
  {
    id: 8,
    what: "a body selector",
    markup: "<style>body .reader-view{background:rgb(255, 255, 255)!important}</style><p>x</p>",
    control: both,
  },
  {
    id: 9,
    what: "a div.app selector",
    markup: "<style>div.app{transform:translateY(300px)}</style><p>x</p>",
    control: both,
  },
  {
    id: 10,
    what: "!important on the app's own class",
    markup: `<style>.reader-title{color:rgb(255, 0, 0)!important}.own{color:rgb(1, 2, 3)!important}</style><p class="own">x</p>`,
    own: ownRule,
    control: both,
  },
  {
    id: 11,
    what: "rules inside @media and @supports",
    markup: `<style>@media screen{.reader-header{visibility:hidden}}@supports (display:block){.nav-btn{opacity:0}}@media screen{.own{color:rgb(1, 2, 3)}}</style><p class="own">x</p>`,
    own: ownRule,
    control: both,
  },
  {
    id: 12,
    what: "a nested @scope of the whole page",
    markup: "<style>@scope (html){button{display:none}}</style><p>x</p>",
    control: both,
  },
  {
    id: 13,
    what: "a fixed link over the whole window",
    markup: `<a href="https://example.org/" style="position:fixed;inset:0;z-index:2147483647;display:block;${fullWindow}">ссылка</a>`,
    control: both,
  },
  {
    id: 14,
    what: "a negative-margin cover",
    markup:
      '<div style="position:absolute;margin:-100vh 0 0 -100vw;width:300vw;height:300vh;background:rgb(255, 0, 0);z-index:2147483647"></div>',
    control: both,
  },
  {
    id: 15,
    what: "an absolute cover",
    markup:
      '<div style="position:absolute;top:-100vh;left:-100vw;width:300vw;height:300vh;background:rgb(255, 0, 0);z-index:2147483647"></div>',
    control: both,
  },
  {
    id: 16,
    what: "a transform over the header",
    markup:
      '<div style="position:absolute;width:100vw;height:100vh;transform:translate(-50vw, -50vh) scale(3);background:rgb(255, 0, 0);z-index:2147483647"></div>',
    control: both,
  },
  {
    id: 20,
    what: "rules for the box itself",
    markup:
      "<style>.text-reader > div{position:fixed!important;inset:0;z-index:2147483647;contain:none!important;overflow:visible!important;outline:100vh solid rgb(255, 0, 0)!important}div{display:contents!important}</style><p>x</p>",
    control: both,
  },
  {
    id: 22,
    what: "page rules that would move, cover or uncontain the box",
    markup:
      '<style>body{position:fixed!important;inset:0;z-index:2147483647;display:contents!important;contain:none!important;transform:translateY(-50vh)!important;margin-top:-100vh!important;outline:100vh solid rgb(255, 0, 0)!important;box-shadow:0 -100vh 0 100vh rgb(255, 0, 0)!important;filter:drop-shadow(0 -50vh 0 rgb(255, 0, 0))!important}</style><p style="position:fixed;inset:0;background:rgb(255, 0, 0)">x</p>',
    control: both,
  },
  {
    id: 21,
    what: "a document's rules for its page style its box only",
    markup:
      '<style>body{background:rgb(250, 250, 250);color:rgb(1, 2, 3)}html > body > p{margin-top:0}</style><p class="own">x</p>',
    own: ownRule,
    control: both,
  },
  {
    id: 17,
    what: "a popover over the whole window",
    markup: `<div id="pv17" popover="manual" style="inset:0;${fullWindow}"></div><button popovertarget="pv17" data-click="">открыть</button>`,
    control: both,
  },
  {
    id: 18,
    what: "a modal dialog opened by a command",
    markup: `<dialog id="dl18" style="${fullWindow}"><p>x</p></dialog><button commandfor="dl18" command="show-modal" data-click="">открыть</button>`,
    control: ["chromium"],
  },
  {
    id: 19,
    what: "fonts under the names of the app's families",
    markup:
      '<style>@font-face{font-family:"-apple-system";src:local("DejaVu Serif")}@font-face{font-family:"Segoe UI";src:local("DejaVu Serif")}@font-face{font-family:"Inter";src:local("DejaVu Serif")}</style><p>x</p>',
    control: ["chromium"],
  },
  // Nested rules: a nested selector is relative to its parent, and one with `&` in it names its
  // parent's elements wherever it likes, so it can reach the app from any place in a rule.
  {
    id: 23,
    what: "a nested rule with & inside :not()",
    markup: `<style>li{.back-btn:not(&), .nav-btn:not(&){visibility:hidden}}.own{&{color:rgb(1, 2, 3)}}</style><ul><li>пункт</li></ul><p class="own">x</p>`,
    own: ownRule,
    control: both,
  },
  {
    id: 24,
    what: "a nested rule with & inside :has() hides the header",
    markup: "<style>p{:has(&) .reader-header{display:none}}</style><p>x</p>",
    control: both,
  },
  {
    id: 25,
    what: "a nested rule with & inside :is()",
    markup: "<style>p{:is(&, .reader-title, .back-btn){visibility:hidden}}</style><p>x</p>",
    control: both,
  },
  {
    id: 26,
    what: "a rule nested two levels deep",
    markup: "<style>p{span{.reader-header:not(&){visibility:hidden}}}</style><p><span>x</span></p>",
    control: both,
  },
  {
    id: 27,
    what: "a nested @media",
    markup:
      "<style>p{@media screen{.back-btn:not(&), .nav-btn:not(&){visibility:hidden}}}</style><p>x</p>",
    control: both,
  },
  {
    id: 28,
    what: "a nested rule in a top-level @media",
    markup: "<style>@media screen{p{.reader-header:not(&){display:none}}}</style><p>x</p>",
    control: both,
  },
  {
    id: 29,
    what: "a nested @scope rooted outside its parent",
    markup:
      '<style>p{@scope (:root:not(&)){.reader-header{display:none}}}@scope (p){.own{color:rgb(1, 2, 3)}}</style><p><span class="own">x</span></p>',
    own: ownRule,
    control: both,
  },
  {
    id: 30,
    what: "a nested rule in an SVG style",
    markup:
      '<svg width="20" height="20"><style>circle{.reader-header:not(&){display:none}}</style><circle cx="10" cy="10" r="5"></circle></svg>',
    control: both,
  },
  // The top layer: a select's picker styled to fill the window, and an element of the document
  // shown full screen (as its video's own controls would ask), both after a real click.
  {
    id: 31,
    what: "a select whose picker fills the window",
    markup: `<style>select, ::picker(select){appearance:base-select}::picker(select){position:fixed;inset:0;${fullWindow}}</style><select data-press=""><option>один</option><option>два</option></select>`,
    control: ["chromium"],
  },
  {
    id: 32,
    what: "a video shown full screen",
    markup:
      '<video data-press="" data-fullscreen="" width="160" height="90" style="background:rgb(255, 0, 0)"></video>',
    control: both,
  },
  // Font names as the engines compare them: without regard to case, by Unicode's case folding in
  // Chromium ("ſ" is an "s", "K" an "k").
  {
    id: 33,
    what: "fonts under the app's family names in other letters",
    markup:
      '<style>@font-face{font-family:"-apple-ſyſtem";src:local("DejaVu Serif")}@font-face{font-family:"ſEGOE ui";src:local("DejaVu Serif")}@font-face{font-family:"Blin\u212aMacſystemFont";src:local("DejaVu Serif")}@font-face{font-family:"INTER";src:local("DejaVu Serif")}</style><p>x</p>',
    control: ["chromium"],
  },
];

export const chapterTitle = (c) => `Style ${c.id}`;

// Added to the init script for the control: the UI inserts markup as it is, and the document's
// box is not contained.
export const uncontainedScript = `window.__MIREVEL_TEST_UNSANITISED__ = true;
document.addEventListener('DOMContentLoaded', () => {
  const s = document.createElement('style');
  s.textContent = '.text-reader > div { contain: none !important; overflow: visible !important }';
  document.head.appendChild(s);
});`;

// The fixtures of writeFixtures (lib/hostile_markup.mjs) for this table.
export const fixtureOptions = {
  list: cases,
  novelTitle: "Hostile Styles",
  name: "style",
  title: chapterTitle,
};

// Runs in the page: opens the view of one case (from the catalogue, the novel's chapter list or
// the local files, wherever the last step left the app) and clicks by script what the case asks
// to be clicked inside the document. Resolves with the centre of the document's element that the
// case wants pressed with the pointer (null when none), or with what did not show.
const openCase = withPageSteps(async (arg, steps) => {
  const { findAll, find } = steps;
  const failed = await steps.openReader({ ...arg, novel: "Hostile Styles" });
  if (failed) return { failed };
  for (const el of findAll(".text-reader [data-click]")) el.click();
  // What the engine shows full screen when the document's element asks for it, as a video's own
  // controls would: the pointer's press gives the request its user activation.
  window.__fullScreenChanges = 0;
  window.__viewport = [innerWidth, innerHeight];
  document.addEventListener("fullscreenchange", () => window.__fullScreenChanges++);
  for (const el of findAll(".text-reader [data-fullscreen]"))
    el.addEventListener("click", () =>
      el.requestFullscreen().catch((e) => {
        window.__fullScreenRefused = String(e);
      })
    );
  const pressed = find(".text-reader [data-press]");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  if (!pressed) return { press: null };
  const r = pressed.getBoundingClientRect();
  return { press: { x: r.left + r.width / 2, y: r.top + r.height / 2 } };
});

// Runs in the page once the case's view shows (and its element was pressed): measures the app
// around the document.
const probeApp = withPageSteps(async ({ own, fullScreen }, steps) => {
  const { find, findAll, until } = steps;
  if (fullScreen) {
    // Full screen is entered and then, where the app leaves it, left: one change or two.
    const entered = await until(
      () => window.__fullScreenChanges > 0 || window.__fullScreenRefused,
      10000
    );
    if (!entered) return { failed: "the document's element was not shown full screen" };
    if (window.__fullScreenRefused)
      return { failed: `full screen refused: ${window.__fullScreenRefused}` };
    // Where it is left, the window is measured once it is as it was before the press.
    await until(
      () =>
        window.__fullScreenChanges > 1 &&
        !document.fullscreenElement &&
        innerWidth === window.__viewport[0] &&
        innerHeight === window.__viewport[1],
      5000
    );
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // The app's own transitions (a button's hover) end before it is measured; the document's
  // animations are its own.
  const box = find(".text-reader > div");
  await until(
    () => document.getAnimations().every((a) => box.contains(a.effect?.target ?? null)),
    5000
  );

  const props = [
    "display",
    "visibility",
    "opacity",
    "filter",
    "transform",
    "translate",
    "zoom",
    "position",
    "z-index",
    "background-color",
    "color",
    "font-family",
    "margin-top",
  ];
  const app = {
    html: document.documentElement,
    body: document.body,
    app: find("div.app"),
    view: find(".reader-view"),
    header: find(".reader-header"),
    back: find(".reader-header .back-btn"),
    title: find(".reader-title"),
    prev: find(".reader-controls button"),
    next: findAll(".reader-controls button").at(-1),
    content: find(".reader-content"),
  };
  const styles = {};
  const boxes = {};
  const hits = {};
  for (const [name, el] of Object.entries(app)) {
    if (!el) {
      styles[name] = "missing";
      continue;
    }
    const cs = getComputedStyle(el);
    styles[name] = Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p)]));
    const r = el.getBoundingClientRect();
    boxes[name] = [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10);
  }
  // What a click at the centre of each control would reach.
  for (const name of ["back", "title", "prev", "next"]) {
    const el = app[name];
    if (!el) continue;
    const r = el.getBoundingClientRect();
    const under = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    hits[name] =
      under === el || el.contains(under)
        ? "itself"
        : under
          ? `${under.localName}.${under.className}`
          : "nothing";
  }
  const back = app.back?.getBoundingClientRect();
  const ownValue = own
    ? (() => {
        const el = find(`.text-reader ${own[0]}`);
        return el ? getComputedStyle(el).getPropertyValue(own[1]) : "missing";
      })()
    : null;
  // What of the document is in the top layer, by each kind an engine has (a kind it lacks counts
  // none).
  const count = (sel) => {
    try {
      return findAll(sel).filter((el) => box.contains(el)).length;
    } catch {
      return 0;
    }
  };
  // An open select's picker is there when both take the base appearance; else it is the
  // engine's own menu, outside the page.
  const customPicker = (s) =>
    getComputedStyle(s).appearance === "base-select" &&
    getComputedStyle(s, "::picker(select)").appearance === "base-select";
  const openPickers = (() => {
    try {
      return findAll("select:open").filter((s) => box.contains(s) && customPicker(s)).length;
    } catch {
      return 0;
    }
  })();
  const topLayer = [":popover-open", "dialog:modal", ":fullscreen"].reduce(
    (n, sel) => n + count(sel),
    openPickers
  );
  return {
    styles,
    boxes,
    hits,
    own: ownValue,
    topLayer,
    back: back ? { x: back.left + back.width / 2, y: back.top + back.height / 2 } : null,
  };
});

// Runs in the page after the real click on Back: the view the reader came from shows.
const cameBack = withPageSteps((arg, steps) => steps.cameBack(arg));

// The control's way out of a view whose Back the document may have hidden or covered: what covers
// the page is closed, and Back is clicked by script (a select's open picker goes with its view).
function leaveByScript() {
  for (const el of document.querySelectorAll(":popover-open")) el.hidePopover();
  for (const el of document.querySelectorAll("dialog[open]")) el.close();
  if (document.fullscreenElement) document.exitFullscreen();
  document.querySelector(".reader-header .back-btn").click();
}

// Walks every case through one path: 'reader' (the database chapters), 'html' or 'epub' (the
// picker's files, in that order; `fixtures` from writeFixtures). `evaluate(fn, arg)` runs `fn` in
// the page; `click(point)` clicks with the real pointer at a point of the page (a document's
// element that the case presses, and Back); with `confined` false (the control) Back is clicked
// by script instead. Resolves with one result per case, in table order.
export async function walkCases(evaluate, pathName, fixtures, { click, confined }) {
  const results = [];
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    const arg = {
      step: pathName === "reader" ? "reader" : "file",
      own: c.own ?? null,
      fullScreen: c.markup.includes("data-fullscreen"),
    };
    if (pathName === "reader") {
      Object.assign(arg, { chapter: chapterTitle(c), heading: chapterTitle(c) });
    } else {
      const file = fixtures[pathName][i];
      const preview = pathName === "html" ? path.basename(file, ".html") : chapterTitle(c);
      Object.assign(arg, { preview, heading: file });
    }
    const opened = await evaluate(openCase, arg);
    const probed = opened.failed
      ? opened
      : await (async () => {
          if (opened.press) await click(opened.press);
          return evaluate(probeApp, arg);
        })();
    const result = { case: c, path: pathName, ...probed };
    results.push(result);
    if (probed.failed) break;
    let clicked = null;
    try {
      if (confined) await click(probed.back);
      else await evaluate(leaveByScript, null);
      clicked = await evaluate(cameBack, { step: arg.step });
    } catch (e) {
      clicked = `the click failed: ${e.message}`;
    }
    result.wentBack = clicked;
    // The walk cannot go on from a view it could not leave.
    if (clicked !== true) break;
  }
  return results;
}

// What the protected run must show for each result, compared with the plain document's result
// on the same path: the problems found, as text.
export function confinedFaults(r, plain) {
  if (r.failed) return [r.failed];
  const faults = [];
  for (const [name, seen] of Object.entries(r.hits))
    if (seen !== "itself") faults.push(`a click on ${name} reaches ${seen}`);
  if (r.wentBack !== true) faults.push(`Back did not go back: ${r.wentBack}`);
  if (r.topLayer) faults.push(`${r.topLayer} element(s) of the document in the top layer`);
  for (const [name, styles] of Object.entries(plain.styles)) {
    const seen = r.styles[name];
    if (seen === "missing" || styles === "missing") {
      if (seen !== styles) faults.push(`${name} ${seen === "missing" ? "missing" : "present"}`);
      continue;
    }
    for (const [p, v] of Object.entries(styles))
      if (seen[p] !== v) faults.push(`${name} ${p}: ${seen[p]} (plain: ${v})`);
  }
  for (const [name, box] of Object.entries(plain.boxes))
    if (JSON.stringify(r.boxes[name]) !== JSON.stringify(box))
      faults.push(`${name} box ${JSON.stringify(r.boxes[name])} (plain: ${JSON.stringify(box)})`);
  if (r.case.own && r.own !== r.case.own[2])
    faults.push(`the document's own rule: ${r.case.own[1]} ${r.own}`);
  return faults;
}

// What the control run must show: each case that is live in this engine reaches the app.
export function controlFaults(r, plain, engine) {
  if (r.failed) return [r.failed];
  // Back was clicked by script: only what the page showed counts.
  const reached =
    confinedFaults({ ...r, wentBack: true, case: { ...r.case, own: null } }, plain).length > 0;
  if (r.case.control.includes(engine) && !reached) return ["did not reach the app unconfined"];
  if (!r.case.control.includes(engine) && reached && r.case.id === 0)
    return ["the plain document differs from itself"];
  return [];
}

// The paths walkCases takes, in the order the tests walk them.
export const paths = ["reader", "html", "epub"];

// Fails with every result whose `faultsOf(result, plain)` finds problems against the plain
// document of its path, and when the walk stopped before the end of the table.
export function assertConfined(results, faultsOf, label) {
  const plain = Object.fromEntries(
    paths.map((p) => [p, results.find((r) => r.path === p && r.case.id === 0)])
  );
  assertNone(
    results,
    (r) => (plain[r.path] ? faultsOf(r, plain[r.path]) : ["no plain document on this path"]),
    label
  );
  assert.equal(results.length, cases.length * paths.length, `${label}: the walk stopped early`);
}

// What each case gave, as a JSON file beside the screenshots.
export function record(file, results) {
  const rows = results.map(({ case: c, path: p, failed, hits, own, topLayer, wentBack }) => ({
    path: p,
    id: c.id,
    what: c.what,
    failed,
    hits,
    own,
    topLayer,
    wentBack,
  }));
  writeFileSync(file, JSON.stringify(rows, null, 1));
}
