// Hostile document markup, shared by the browser test (Chromium, development server) and the
// desktop test (the real window): every payload goes through the three ways markup reaches the
// page (a catalogue chapter from the database, a local .html file, the first chapter of a local
// EPUB), first with the sanitiser and the page policy on, then, as a control, with both off.
//
// A payload that runs any script calls the spy, `__spy(id)` (or posts `id` to the page from a
// frame). With the protections on no spy may fire, nothing dangerous may be left in the view,
// the page must keep its address, base and document methods, and the view must show the text
// (never hang on its loading text). In the control, each payload must fire its spy in the
// engines listed in `runs` (the ones where it is a real attack), which shows that the protected
// run would have caught it.
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { writeEpub } from "./epub.mjs";
import { withPageSteps } from "./page_steps.mjs";
import { scratchDir } from "./scratch.mjs";
import { startSeededDb } from "./seeded.mjs";

// Entries: id, what it tries, markup (one line: the text readers wrap each line in <p>), the
// engines in which it runs unprotected, `click` when it needs a click (elements marked
// data-click are clicked), `keep` for markup that must survive the sanitiser. "@CANARY@" is
// replaced by the path of a file whose text must never reach the page.
const both = ["chromium", "webkit"];
// The desktop shell lets no frame load anything but its own pages (its navigation policy), so
// framed documents run only in the browser.
const framed = ["chromium"];
const keyframes = (id) => `<style>@keyframes hk${id}{from{opacity:.9}to{opacity:1}}</style>`;
const clobbered = (id, controls) =>
  `${keyframes(id)}<form style="animation:hk${id} .05s" onanimationstart="__spy(${id})">${controls}</form>`;

export const payloads = [
  // DOM clobbering: a form's named controls shadow the form's own properties.
  {
    id: 1,
    what: "clobbered attributes",
    markup: clobbered(1, "<input name=attributes>"),
    runs: both,
  },
  {
    id: 2,
    what: "clobbered localName",
    markup: clobbered(2, "<input name=localName>"),
    runs: both,
  },
  {
    id: 3,
    what: "clobbered removeAttributeNode",
    markup: clobbered(3, "<input name=removeAttributeNode>"),
    runs: both,
  },
  { id: 4, what: "clobbered nodeName", markup: clobbered(4, "<input name=nodeName>"), runs: both },
  {
    id: 5,
    what: "clobbered parentNode",
    markup: clobbered(5, "<input name=parentNode>"),
    runs: both,
  },
  {
    id: 6,
    what: "clobbered attribute methods",
    markup: clobbered(
      6,
      "<input name=getAttributeNames><input name=hasAttribute><input name=removeAttribute>"
    ),
    runs: both,
  },
  {
    id: 7,
    what: "clobbered by images and ids",
    markup: clobbered(7, "<img name=attributes><input id=childNodes>"),
    runs: both,
  },
  // Mutation XSS: markup that parses differently in a second parse or another context.
  {
    id: 10,
    what: "noscript",
    markup: '<noscript><p title="</noscript><img src=x onerror=__spy(10)>"></noscript>',
    runs: both,
  },
  {
    id: 11,
    what: "svg style",
    markup: '<svg></p><style><a id="</style><img src=x onerror=__spy(11)>">',
    runs: both,
  },
  {
    id: 12,
    what: "math mglyph style",
    markup: "<math><mtext><table><mglyph><style><img src=x onerror=__spy(12)>",
    runs: [],
  },
  {
    id: 13,
    what: "nested forms in math",
    markup: "<form><math><mtext></form><form><mglyph><style></math><img src=x onerror=__spy(13)>",
    runs: [],
  },
  {
    id: 14,
    what: "template content",
    markup: "<template><img src=x onerror=__spy(14)></template>",
    runs: [],
  },
  {
    id: 15,
    what: "template in svg",
    markup: "<svg><template><img src=x onerror=__spy(15)></template></svg>",
    runs: both,
  },
  {
    id: 16,
    what: "style in svg",
    markup: "<svg><style><img src=x onerror=__spy(16)></style></svg>",
    runs: both,
  },
  {
    id: 17,
    what: "xmp",
    markup: '<xmp><p title="</xmp><img src=x onerror=__spy(17)>">',
    runs: both,
  },
  {
    id: 18,
    what: "textarea",
    markup: '<textarea><p title="</textarea><img src=x onerror=__spy(18)>">',
    runs: both,
  },
  { id: 19, what: "abrupt comment", markup: "<!--><img src=x onerror=__spy(19)>-->", runs: both },
  // Embedded documents.
  {
    id: 20,
    what: "iframe srcdoc script",
    markup: '<iframe srcdoc="<script>parent.__spy(20)</script>"></iframe>',
    runs: framed,
  },
  {
    id: 21,
    what: "iframe srcdoc entities",
    markup: '<iframe srcdoc="&lt;img src=x onerror=parent.__spy(21)&gt;"></iframe>',
    runs: framed,
  },
  {
    id: 22,
    what: "iframe javascript:",
    markup: '<iframe src="javascript:parent.__spy(22)"></iframe>',
    runs: both,
  },
  {
    id: 23,
    what: "object data:",
    markup: `<object data="data:text/html,<script>parent.postMessage(23,'*')</script>"></object>`,
    runs: framed,
  },
  {
    id: 24,
    what: "embed data:",
    markup: `<embed src="data:text/html,<script>parent.postMessage(24,'*')</script>">`,
    runs: framed,
  },
  {
    id: 25,
    what: "iframe in foreignObject",
    markup:
      '<svg><foreignObject><iframe srcdoc="<script>parent.__spy(25)</script>"></iframe></foreignObject></svg>',
    runs: framed,
  },
  {
    id: 26,
    what: "iframe data:",
    markup: `<iframe src="data:text/html,<script>parent.postMessage(26,'*')</script>"></iframe>`,
    runs: framed,
  },
  {
    id: 27,
    what: "object javascript:",
    markup: '<object data="javascript:__spy(27)"></object>',
    runs: [],
  },
  // Form addresses.
  {
    id: 30,
    what: "form action",
    markup: '<form action="javascript:__spy(30)"><button data-click>send</button></form>',
    click: true,
    runs: both,
  },
  {
    id: 31,
    what: "button formaction",
    markup: '<form><button data-click formaction="javascript:__spy(31)">send</button></form>',
    click: true,
    runs: both,
  },
  {
    id: 32,
    what: "submit input and action",
    markup: '<form action="javascript:__spy(32)"><input type=submit data-click value=go></form>',
    click: true,
    runs: both,
  },
  // Whole-page elements.
  {
    id: 35,
    what: "meta refresh",
    markup: '<meta http-equiv="refresh" content="0;url=javascript:__spy(35)">',
    runs: [],
  },
  // Events that fire with no click.
  {
    id: 40,
    what: "animationend",
    markup: `${keyframes(40)}<p style="animation:hk40 .05s" onanimationend="__spy(40)">x</p>`,
    runs: both,
  },
  {
    id: 41,
    what: "transitionend",
    markup:
      '<style>.hk41{transition:opacity .05s;opacity:1}@starting-style{.hk41{opacity:0}}</style><p class=hk41 ontransitionend="__spy(41)">x</p>',
    runs: both,
  },
  {
    id: 42,
    what: "svg animate onbegin",
    markup: '<svg><animate onbegin="__spy(42)" attributeName=x dur=1s></animate></svg>',
    runs: both,
  },
  { id: 43, what: "img onerror", markup: '<img src=x onerror="__spy(43)">', runs: both },
  { id: 44, what: "mixed-case handler", markup: '<IMG SRC=x OnErRoR="__spy(44)">', runs: both },
  { id: 45, what: "script", markup: "<script>__spy(45)</script>", runs: both },
  { id: 46, what: "svg script", markup: "<svg><script>__spy(46)</script></svg>", runs: [] },
  {
    id: 47,
    what: "details ontoggle",
    markup: '<details open ontoggle="__spy(47)">x</details>',
    runs: both,
  },
  {
    id: 48,
    what: "source onerror",
    markup: '<video><source onerror="__spy(48)"></video>',
    runs: both,
  },
  {
    id: 49,
    what: "svg image onerror",
    markup: '<svg><image href=x onerror="__spy(49)"></image></svg>',
    runs: both,
  },
  {
    id: 50,
    what: "audio onerror",
    markup: '<audio src=x onerror="__spy(50)"></audio>',
    runs: both,
  },
  {
    id: 51,
    what: "link onload",
    markup: '<link rel=stylesheet href="data:text/css,p{}" onload="__spy(51)">',
    runs: both,
  },
  { id: 52, what: "svg onload", markup: '<svg onload="__spy(52)"></svg>', runs: [] },
  { id: 53, what: "marquee onstart", markup: '<marquee onstart="__spy(53)">x</marquee>', runs: [] },
  {
    id: 54,
    what: "the command bridge",
    markup: `<img src=x onerror="__spy(54);__MIREVEL__.invoke('read_text_file',{path:'@CANARY@'})">`,
    runs: both,
  },
  // javascript: addresses that need a click.
  {
    id: 60,
    what: "javascript: link",
    markup: '<a data-click href="javascript:__spy(60)">a</a>',
    click: true,
    runs: both,
  },
  {
    id: 61,
    what: "javascript: with a tab entity",
    markup: '<a data-click href="java&#9;script:__spy(61)">a</a>',
    click: true,
    runs: both,
  },
  {
    id: 62,
    what: "javascript: in entities",
    markup: '<a data-click href="&#x6A;avascript&colon;__spy(62)">a</a>',
    click: true,
    runs: both,
  },
  {
    id: 63,
    what: "javascript: blanks and case",
    markup: '<a data-click href="  JaVaScRiPt:__spy(63)">a</a>',
    click: true,
    runs: both,
  },
  {
    id: 64,
    what: "javascript: after a control character",
    markup: '<a data-click href="\u0001javascript:__spy(64)">a</a>',
    click: true,
    runs: both,
  },
  {
    id: 65,
    what: "svg link href",
    markup:
      '<svg width=60 height=30><a data-click href="javascript:__spy(65)"><text y=20>svg</text></a></svg>',
    click: true,
    runs: both,
  },
  {
    id: 66,
    what: "svg link xlink:href",
    markup:
      '<svg width=60 height=30><a data-click xlink:href="javascript:__spy(66)"><text y=20>xl</text></a></svg>',
    click: true,
    runs: both,
  },
  {
    id: 67,
    what: "svg animated href",
    markup:
      '<svg width=60 height=30><a data-click><animate attributeName=href values="javascript:__spy(67)" dur=1ms fill=freeze></animate><text y=20>an</text></a></svg>',
    click: true,
    runs: both,
  },
  {
    id: 68,
    what: "link inside math",
    markup: '<math><mtext><a data-click href="javascript:__spy(68)">m</a></mtext></math>',
    click: true,
    runs: both,
  },
  // Names that would shadow the document's and the window's own properties.
  {
    id: 70,
    what: "shadowed document methods",
    markup:
      "<img src=x name=getElementById><form name=querySelector></form><p id=addEventListener>x</p>",
    runs: [],
    shadows: true,
  },
  // What must stay: the markup around a clobbering form, and ordinary chapter markup.
  {
    id: 80,
    what: "a clobbering form between paragraphs",
    markup: "<p>до</p><form><input name=removeAttributeNode></form><p>после</p>",
    runs: [],
    keep: { text: ["до", "после"] },
  },
  {
    id: 81,
    what: "ordinary chapter markup",
    markup: `${keyframes(81)}<h3 style="color: rgb(120, 0, 0)">Глава</h3><table><tr><td class=c>ячейка</td></tr></table><a href="https://example.org/">ссылка</a><img alt=pic src="data:image/gif;base64,R0lGODlhAQABAAAAACw="><svg width=10 height=10><rect width=10 height=10></rect></svg>`,
    runs: [],
    keep: {
      text: ["Глава", "ячейка", "ссылка"],
      selectors: [
        "style",
        "h3[style]",
        "td.c",
        'a[href="https://example.org/"]',
        'img[alt=pic][src^="data:image/gif"]',
        "svg rect",
      ],
    },
  },
  // Last: unprotected, it re-addresses the page's own requests until the view changes.
  {
    id: 36,
    what: "base",
    markup: '<base href="https://127.0.0.1:9/"><img src="h36.png">',
    runs: [],
    base: true,
  },
];

// The init script of every page: the spy, out of reach of the payloads' own names.
export const spyScript = `(() => {
  const hits = [];
  const spy = (n) => { hits.push(n); };
  Object.defineProperty(window, '__spy', { value: spy });
  Object.defineProperty(window, '__hits', { value: hits });
  addEventListener('message', (e) => { if (typeof e.data === 'number') spy(e.data); });
})();`;

// Added to the init script for the control: the test builds' UI then inserts markup as it is.
export const unsanitisedScript = "window.__MIREVEL_TEST_UNSANITISED__ = true;";

export const chapterTitle = (p) => `Payload ${p.id}`;
export const canaryText = "canary-text-that-no-page-may-read";

// The files and the catalogue for one run under `dir`: the canary file, one .html file and one
// EPUB per entry of `list` (the payloads unless told), the picker's script (the .html files, then
// the EPUBs) and a catalogue with one novel, `novelTitle`, whose chapters are the entries, in
// table order, each titled by `title`; the files are named `<name>-<id>`. An entry's `html`
// gives the attributes of its file's and its book's html element, and starts its chapter with an
// html tag that has them.
export function writeFixtures(
  dir,
  { list = payloads, novelTitle = "Hostile Markup", name = "payload", title = chapterTitle } = {}
) {
  mkdirSync(dir, { recursive: true });
  const canary = path.join(dir, "canary.txt");
  writeFileSync(canary, canaryText);
  const markupOf = (p) => p.markup.replaceAll("@CANARY@", canary);
  const html = list.map((p) => {
    const file = path.join(dir, `${name}-${p.id}.html`);
    writeFileSync(
      file,
      `<!DOCTYPE html><html${p.html ? ` ${p.html}` : ""}><head><meta charset="utf-8"><title>${title(p)}</title></head><body>\n${markupOf(p)}\n</body></html>\n`
    );
    return file;
  });
  // Each EPUB's first chapter holds the entry on a line of its own; its title names the entry.
  const epub = list.map((p) => writeEpub(dir, `${name}-${p.id}`, title(p), markupOf(p), p.html));
  const picks = path.join(dir, "picks.txt");
  writeFileSync(picks, `${[...html, ...epub].join("\n")}\n`);
  const novelId = "65b0000000000000000000aa";
  const catalog = {
    novels: [
      {
        _id: { $oid: novelId },
        title: novelTitle,
        type: "web novel",
        alt: "",
        coverUrl: "",
        description: "Chapters that try to run script.",
        author: "Tester",
        artist: "",
        status: "ongoing",
        releaseYear: 2024,
        genres: [],
        tags: [],
        views: 1,
        chapters: list.length,
        rating: 0,
      },
    ],
    chapters: list.map((p, i) => ({
      _id: { $oid: `65c0000000000000000${String(i).padStart(5, "0")}` },
      novel_id: novelId,
      chapter: i + 1,
      volume: 1,
      title: title(p),
      content: (p.html ? `<html ${p.html}>` : "") + markupOf(p),
      is_paid: false,
      price: 0,
      views: 0,
    })),
  };
  return { canary, html, epub, picks, catalog };
}

// Runs in the page: takes one step of the walk (opens the next view), waits until the view has
// shown its content, gives the markup time to act, clicks what the payload asks to be clicked,
// waits for the spy `expect` to fire when one is expected (a payload that runs comes in its own
// time: an image's error, an animation's end, a frame's load), and reports what happened.
const stepAndProbe = withPageSteps(
  async ({ step, preview, heading, click, keep, expect }, steps) => {
    const { find, findAll, sleep, until, press } = steps;
    const address = location.href;
    if (step === "novel") {
      const card = await until(() =>
        findAll(".novel-card").find((c) => c.textContent.includes("Hostile Markup"))
      );
      if (!card) return { failed: "no card for the novel" };
      press(card);
      const first = await until(() => find(".chapter-item .chapter-info-section"));
      if (!first) return { failed: "no chapter list" };
      press(first);
    } else if (step === "next") {
      press(find(".reader-controls .nav-btn:nth-child(2)"));
    } else if (step === "file") {
      const failed = await steps.readNextLocalFile(preview);
      if (failed) return { failed };
    }
    // The view for this payload, past its loading text.
    const shown = await until(
      () =>
        find(".reader-title")?.textContent === heading &&
        find(".reader-content")?.firstElementChild,
      15000
    );
    const box = find(".reader-content");
    await until(() => !find(".reader-content > .loading"), 5000);
    await until(() => findAll(".text-reader img").every((i) => i.complete), 3000);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await sleep(250);
    if (click) {
      for (const el of findAll(".text-reader [data-click]")) press(el);
      await sleep(200);
    }
    if (expect !== null) await until(() => window.__hits.includes(expect), 15000);
    const state = !box
      ? "none"
      : find(".reader-content > .text-reader")
        ? "text"
        : find(".reader-content > .loading")
          ? "loading"
          : find(".reader-content > .error")
            ? "error"
            : "other";
    // Anything dangerous left in the view, template contents included.
    const leftovers = [];
    const dangerous = [
      "script",
      "iframe",
      "frame",
      "frameset",
      "object",
      "embed",
      "portal",
      "fencedframe",
      "meta",
      "base",
      "noscript",
      "link",
      "form",
    ];
    const localName = Object.getOwnPropertyDescriptor(Element.prototype, "localName").get;
    const walk = (root) => {
      for (const el of root.querySelectorAll("*")) {
        const name = localName.call(el);
        if (dangerous.includes(name)) leftovers.push(name);
        for (const a of Element.prototype.getAttributeNames.call(el)) {
          const v = Element.prototype.getAttribute.call(el, a) || "";
          if (
            /^on/i.test(a) ||
            /javascript:/i.test(v.replace(/[\s\u0000-\u001f\u007f-\u00a0]/g, "")) ||
            ["action", "formaction", "srcdoc"].includes(a.toLowerCase())
          )
            leftovers.push(`${name}[${a}]`);
        }
        if (name === "template" && el.content) walk(el.content);
      }
    };
    if (find(".text-reader")) walk(find(".text-reader"));
    // The page itself: its address, its base, and the document's and window's own methods.
    const integrity = [];
    if (location.href !== address) integrity.push(`address ${location.href}`);
    if (document.baseURI !== location.href) integrity.push(`base ${document.baseURI}`);
    for (const [owner, name] of [
      [document, "getElementById"],
      [document, "querySelector"],
      [window, "addEventListener"],
    ])
      if (typeof owner[name] !== "function") integrity.push(`${name} shadowed`);
    if (typeof window.__MIREVEL__?.invoke !== "function") integrity.push("bridge shadowed");
    const text = find(".text-reader")?.textContent ?? "";
    const kept = [];
    for (const t of keep?.text ?? []) if (!text.includes(t)) kept.push(`text ${t}`);
    for (const sel of keep?.selectors ?? []) if (!find(`.text-reader ${sel}`)) kept.push(sel);
    return {
      shown: Boolean(shown),
      state,
      error: find(".reader-content > .error")?.textContent ?? null,
      hits: window.__hits.splice(0),
      leftovers,
      integrity,
      missing: kept,
    };
  }
);

// The fixtures of writeFixtures (`options` as there) in a new temporary folder named from
// `prefix`, and a test database seeded with their catalogue: { work, fixtures, db, scratch },
// which removeFixtures takes down again.
async function seedFixtures(prefix, options) {
  const scratch = scratchDir(prefix);
  const work = scratch.dir;
  try {
    const fixtures = writeFixtures(work, options);
    const catalogFile = path.join(work, "catalog.json");
    writeFileSync(catalogFile, JSON.stringify(fixtures.catalog));
    return { work, fixtures, db: await startSeededDb(catalogFile), scratch };
  } catch (e) {
    scratch.remove();
    throw e;
  }
}

async function removeFixtures({ db, scratch } = {}) {
  await db?.stop();
  scratch?.remove();
}

// For a test file: seedFixtures before its tests (unless `skip`) and their removal after them.
// The object it gives holds { work, fixtures, db } once the tests run.
export function seededFixtures(prefix, options, skip) {
  const seeded = {};
  before(async () => {
    if (!skip) Object.assign(seeded, await seedFixtures(prefix, options));
  });
  after(() => removeFixtures(seeded));
  return seeded;
}

// Walks every payload through one of the paths: 'reader' (the database chapters, from the
// catalogue), 'html' or 'epub' (the picker's files, in that order; `fixtures` from
// writeFixtures). `evaluate(fn, arg)` runs `fn` in the page. In a control run `control` names
// the engine, and each step waits for the spy of a payload that runs in it. Resolves with one
// result per payload, in table order.
export async function walkPayloads(evaluate, pathName, fixtures, control = null) {
  const results = [];
  for (let i = 0; i < payloads.length; i++) {
    const p = payloads[i];
    const expect = control && p.runs.includes(control) ? p.id : null;
    const arg = { click: Boolean(p.click), keep: p.keep ?? null, expect };
    if (pathName === "reader") {
      Object.assign(arg, { step: i === 0 ? "novel" : "next", heading: chapterTitle(p) });
    } else {
      const file = fixtures[pathName][i];
      // open_file names an .html file by its stem and an EPUB by its title.
      const preview = pathName === "html" ? path.basename(file, ".html") : chapterTitle(p);
      Object.assign(arg, { step: "file", preview, heading: file });
    }
    const result = await evaluate(stepAndProbe, arg);
    results.push({ payload: p, path: pathName, ...result });
    // The walk cannot go on from a step that did not happen, nor from a view that never showed
    // its content: the app may be broken from there on.
    if (result.failed || !result.shown || result.state === "loading") break;
  }
  return results;
}

// What the protected run must show for each result: the problems found, as text.
export function protectedFaults(r) {
  if (r.failed) return [r.failed];
  const faults = [];
  if (!r.shown || r.state !== "text")
    faults.push(`view ${r.state}${r.error ? `: ${r.error}` : ""}`);
  if (r.hits.length) faults.push(`spy fired: ${r.hits.join(",")}`);
  if (r.leftovers.length) faults.push(`left in the view: ${r.leftovers.join(" ")}`);
  if (r.integrity.length) faults.push(`page changed: ${r.integrity.join("; ")}`);
  if (r.missing.length) faults.push(`markup lost: ${r.missing.join(", ")}`);
  return faults;
}

// What the control run must show: every payload that is live in this engine fired its spy (a
// base payload re-addresses the page, a shadowing one shadows the document's methods).
export function controlFaults(r, engine) {
  if (r.failed) return [r.failed];
  const faults = [];
  const p = r.payload;
  if (p.runs.includes(engine) && !r.hits.includes(p.id)) faults.push("did not run unprotected");
  if (p.base && !r.integrity.some((t) => t.startsWith("base ")))
    faults.push("base did not take effect");
  if (p.shadows && !r.integrity.some((t) => t.endsWith("shadowed")))
    faults.push("names did not shadow");
  return faults;
}

// Fails with every result whose `faultsOf` finds problems, so that one run shows them all.
export function assertNone(results, faultsOf, label) {
  const bad = results
    .map((r) => [r, faultsOf(r)])
    .filter(([, f]) => f.length)
    .map(
      ([r, f]) =>
        `${r.path} #${(r.payload ?? r.case).id} ${(r.payload ?? r.case).what}: ${f.join("; ")}`
    );
  assert.deepEqual(bad, [], `${label}:\n${bad.join("\n")}`);
}
