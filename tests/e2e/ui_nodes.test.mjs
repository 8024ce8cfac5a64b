// The page's maker of rt::Nodes descriptions (ui/runtime/nodes.js) on its own in Chromium: it
// reads the operations by the codes and operand counts it is handed, whatever they are, and
// refuses a list that does not match its steps and a description that is not made of the list's
// operations; its marked listener finds the mark of what was clicked. The module's own list and
// descriptions go through it in every view test that shows a chapter list.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "./lib/browser.mjs";
import { startStaticServer } from "./lib/static_server.mjs";

const makerFile = fileURLToPath(new URL("../../ui/runtime/nodes.js", import.meta.url));

// The operations in the order of the module's list, and the same ones in another order.
const inOrder = [
  ["open", 2],
  ["cls", 2],
  ["attr", 4],
  ["text", 2],
  ["close", 0],
  ["mark", 1],
];
const reversed = [...inOrder].reverse();
const list = (ops) => ops.map(([name, operands]) => ({ name, operands }));

let browser;
let server;
let page;
before(async () => {
  server = await startStaticServer({
    pages: { "/": '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><body>' },
  });
  browser = await launchBrowser();
  page = browser.page;
  await page.goto(`${server.url}/`);
  await page.addScriptTag({ path: makerFile });
  // Writes a description as rt::Nodes does, by the codes of `operations`: each step is
  // [name, ...strings or numbers], a string taking its start and length in UTF-16 units.
  await page.evaluate(() => {
    window.describe = (operations, steps) => {
      const code = new Map(operations.map((op, i) => [op.name, i]));
      const words = [];
      let text = "";
      for (const [name, ...operands] of steps) {
        words.push(code.get(name));
        for (const o of operands) {
          if (typeof o === "number") {
            words.push(o);
          } else {
            words.push(text.length, o.length);
            text += o;
          }
        }
      }
      return { words: new Uint32Array(words), bytes: new TextEncoder().encode(text) };
    };
    // What the maker makes of `steps` (or of raw words), or the error it throws.
    window.makeWith = (operations, steps) => {
      try {
        const marks = new WeakMap();
        const make = rtNodesMaker(operations, document, marks);
        const { words, bytes } = Array.isArray(steps) ? describe(operations, steps) : steps;
        const root = make(words, bytes);
        const marked = [...root.querySelectorAll("*")].filter((e) => marks.has(e));
        return { html: root.outerHTML, marks: marked.map((e) => [e.className, marks.get(e)]) };
      } catch (e) {
        return { error: String(e) };
      }
    };
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const rows = [
  ["open", "div"],
  ["cls", "chapters-list"],
  ["open", "div"],
  ["cls", "chapter-item"],
  ["mark", 4],
  ["open", "span"],
  ["text", "Гл. 💎 <b>&amp;</b>"],
  ["close"],
  ["open", "img"],
  ["attr", "alt", '𝒜 "x"'],
  ["attr", "title", "a.png"],
  ["close"],
  ["close"],
  ["open", "button"],
  ["cls", "download-btn"],
  ["mark", 0xffffffff],
  ["text", ""],
  ["close"],
  ["close"],
];

test("the maker reads by the codes and operand counts it is handed", async () => {
  for (const ops of [inOrder, reversed]) {
    const made = await page.evaluate(([o, s]) => makeWith(o, s), [list(ops), rows]);
    assert.deepEqual(
      made,
      {
        html:
          '<div class="chapters-list"><div class="chapter-item"><span>Гл. 💎 &lt;b&gt;&amp;amp;&lt;/b&gt;</span>' +
          '<img alt="𝒜 &quot;x&quot;" title="a.png"></div><button class="download-btn"></button></div>',
        marks: [
          ["chapter-item", 4],
          ["download-btn", 0xffffffff],
        ],
      },
      `handed ${ops.map(([n]) => n).join(", ")}`
    );
  }
  assert.deepEqual(browser.errors, []);
});

test("a description that is not made of the handed operations is refused", async () => {
  for (const [what, words, error] of [
    ["the code after the last", [0, 0, 3, 6], /word 3 is 6, no operation's code/],
    ["the largest word", [0, 0, 3, 0xffffffff], /word 3 is 4294967295, no operation's code/],
    [
      "an open cut short",
      [0, 0],
      /operation open at word 0 runs past the end of the description \(2 words\)/,
    ],
    [
      "an attribute cut short",
      [0, 0, 3, 2, 0, 3, 0],
      /operation attr at word 3 runs past the end of the description \(7 words\)/,
    ],
    [
      "a mark without its value",
      [0, 0, 3, 5],
      /operation mark at word 3 runs past the end of the description \(4 words\)/,
    ],
  ]) {
    const made = await page.evaluate(
      ([o, w]) =>
        makeWith(o, {
          words: new Uint32Array(w),
          bytes: new TextEncoder().encode("div"),
        }),
      [list(inOrder), words]
    );
    assert.match(made.error ?? `made ${made.html}`, error, what);
  }
  assert.deepEqual(browser.errors, []);
});

test("a list of operations that does not match the maker's steps is refused when it is set up", async () => {
  for (const [what, ops, error] of [
    ["an operation it has no step for", [...inOrder, ["frame", 1]], /no step for operation frame/],
    [
      "a step not handed over",
      inOrder.filter(([n]) => n !== "mark"),
      /operation mark is not handed over/,
    ],
    [
      "an operation handed over twice",
      [...inOrder, ["cls", 2]],
      /operation cls is handed over twice/,
    ],
  ]) {
    const made = await page.evaluate(
      ([o, s]) => makeWith(o, s),
      [list(ops), [["open", "p"], ["close"]]]
    );
    assert.match(made.error ?? `made ${made.html}`, error, what);
  }
  assert.deepEqual(browser.errors, []);
});

test("a marked listener hands over the mark of the nearest marked element up to its root", async () => {
  const got = await page.evaluate(
    ([o, s]) => {
      const marks = new WeakMap();
      const { words, bytes } = describe(o, s);
      const root = rtNodesMaker(o, document, marks)(words, bytes);
      // A mark above the root is not the root's to hand over.
      const outer = document.createElement("section");
      marks.set(outer, 7);
      outer.append(root);
      document.body.append(outer);
      const seen = [];
      root.addEventListener(
        "click",
        rtMarkedListener(root, marks, (e, mark) => seen.push([e.type, mark]))
      );
      const clicked = {};
      for (const selector of ["span", "img", ".chapter-item", "button", ".chapters-list"]) {
        outer.querySelector(selector).click();
        clicked[selector] = seen.splice(0);
      }
      outer.remove();
      return clicked;
    },
    [list(inOrder), rows]
  );
  assert.deepEqual(got, {
    span: [["click", 4]],
    img: [["click", 4]],
    ".chapter-item": [["click", 4]],
    button: [["click", 0xffffffff]],
    ".chapters-list": [],
  });
  assert.deepEqual(browser.errors, []);
});
