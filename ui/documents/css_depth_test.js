// The bound on how deep a document's CSS nests (css_depth.js): what it drops, and that it reads
// strings, comments, escapes, names and url tokens as the engines do. The rows marked "as both
// engines read it" were measured in Chromium and WebKitGTK: a url token ends at its first `)`
// with no block inside, a function or a bracket after a dimension opens one.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { boundDepth, depthOf, kBounds } = require("./css_depth.js");
const { randomText, seededRandom, table } = require("./test_table.js");

// Bounds of `n` on both counts.
const both = (n) => ({ braces: n, inline: n });

table(
  "boundDepth drops each block that opens deeper than the bounds, up to its own end",
  ([css, max]) => boundDepth(css, typeof max === "number" ? both(max) : max),
  [
    [["a{b{c{d{e}}}}", 3], "a{b{c{d/**/}}}"],
    [["a{b{c{d{e}}}} f{g}", 3], "a{b{c{d/**/}}} f{g}"],
    [["a{b{c{d{e{f}g}h}}}", 3], "a{b{c{d/**/h}}}"],
    [["p{width:calc(calc(calc(calc(1px))))}", 3], "p{width:calc(calc(calc(/**/)))}"],
    [["@media (a){@supports (b){p{c:d}}}", 2], "@media (a){@supports (b){p/**/}}"],
    [[":is(:is(:is(p))){x:y}", 2], ":is(:is(:/**/)){x:y}"],
    [["[[[a]]]", 2], "[[/**/]]"],
    [["a{b{c{d{e", 3], "a{b{c{d"],
    [["a{b{c{d{e}", 3], "a{b{c{d"],
    // A closing bracket closes only the block it matches.
    [["a(]]]b(c(d)))", 2], "a(]]]b(/**/))"],
    [["a(b}c(d)e)f(g)", 1], "a(b}/**/e)f(g)"],
    // { } blocks and the others have bounds of their own, whichever holds which.
    [["a{b{c{d:e(f(g(h)))}}}", { braces: 9, inline: 2 }], "a{b{c{d:e(f(/**/))}}}"],
    [["a{b{c{d:e(f(g(h)))}}}", { braces: 9, inline: 0 }], "a{b{c{d:/**/}}}"],
    [["a{b{c{d{e}}}}", { braces: 3, inline: 0 }], "a{b{c{d/**/}}}"],
    [["x(y{z(w{v})})", { braces: 9, inline: 1 }], "x(y{/**/})"],
    [["x(y{z(w{v})})", { braces: 1, inline: 9 }], "x(y{z(w/**/)})"],
    [["[(a)][b]", { braces: 9, inline: 1 }], "[/**/][b]"],
    // What follows a dropped block is read as it was, not run into what came before it.
    [["a{b:1\\29(x)url( (()}", { braces: 9, inline: 0 }], "a{b:1\\29/**/url( (()}"],
    [["a{b:-(x)url( (()}", { braces: 9, inline: 0 }], "a{b:-/**/url( (()}"],
    // What is not a block opens nothing.
    [['a{b:"{{{{"}', { braces: 1, inline: 0 }], 'a{b:"{{{{"}'],
    [["a{b:'{(['}", { braces: 1, inline: 0 }], "a{b:'{(['}"],
    [["a{/*{{{{*/}", { braces: 1, inline: 0 }], "a{/*{{{{*/}"],
    [["a{/*{{{{", { braces: 1, inline: 0 }], "a{/*{{{{"],
    [["a{\\{\\{\\(}", { braces: 1, inline: 0 }], "a{\\{\\{\\(}"],
    [["a{b:url(((((x)}", { braces: 1, inline: 0 }], "a{b:url(((((x)}"],
    [['a{b:url(x"((()}', { braces: 1, inline: 0 }], 'a{b:url(x"((()}'],
    [["a{b:u\\72l(((x)}", { braces: 1, inline: 0 }], "a{b:u\\72l(((x)}"],
    [['a{b:url("(")}', { braces: 1, inline: 0 }], "a{b:/**/}"],
    [["a{b:url(  '(')}", { braces: 1, inline: 0 }], "a{b:/**/}"],
    [["a{b:2url((x))}", { braces: 1, inline: 0 }], "a{b:2url/**/}"],
    [["a{b:\\0url((x))}", { braces: 1, inline: 0 }], "a{b:/**/}"],
    [["a{b:\u0000url((x))}", { braces: 1, inline: 0 }], "a{b:/**/}"],
    // A string ends at a line break that no escape keeps, and an escape's white space (a line
    // break too) is its own.
    [['a{b:"x\n{{}}}', { braces: 1, inline: 0 }], 'a{b:"x\n/**/}'],
    [['a{b:"\\41\n{{"}', { braces: 1, inline: 0 }], 'a{b:"\\41\n{{"}'],
    [['a{b:"\\\n{{"}', { braces: 1, inline: 0 }], 'a{b:"\\\n{{"}'],
    [['a{b:"\\\r\n{{"}', { braces: 1, inline: 0 }], 'a{b:"\\\r\n{{"}'],
    // Real sheets are far from the bounds.
    [
      [
        "@media screen{@supports (display:grid){.a{&:hover{color:color-mix(in srgb,var(--x,rgb(1 2 3)),red)}}}}",
        kBounds,
      ],
      "@media screen{@supports (display:grid){.a{&:hover{color:color-mix(in srgb,var(--x,rgb(1 2 3)),red)}}}}",
    ],
  ]
);

// Each row: a value that holds `url(a"b)`, and whether both engines read that as a url token
// (then `;color:red` after it applies) or as a block.
table("a url token and a block as both engines read them", (css) => depthOf(css).inline === 0, [
  ['--x:url(a"b)', true],
  ['--x:U\\72L(a"b)', true],
  ['--x:\\75rl(a"b)', true],
  ['--x:url( a"b)', true],
  ['--x:url(\na"b)', true],
  ['--x:1.url(a"b)', true],
  ['--x:1e+url(a"b)', true],
  ['--x:1.5.url(a"b)', true],
  ['--x:u+url(a"b)', true],
  ['--x:u+1?url(a"b)', true],
  ['--x:u+1url(a"b)', false],
  ['--x:u+1-2url(a"b)', false],
  ['--x:2url(a"b)', false],
  ['--x:1e3url(a"b)', false],
  ['--x:#url(a"b)', false],
  ['--x:@url(a"b)', false],
  ['--x:-url(a"b)', false],
]);

// A small CSS-like alphabet, every way of opening, closing and hiding a bracket among it.
const kPieces = [
  "(",
  ")",
  "[",
  "]",
  "{",
  "}",
  '"',
  "'",
  "\\",
  "\n",
  "/*",
  "*/",
  "url(",
  "u",
  "r",
  "l",
  "1",
  ".",
  "e",
  "+",
  "-",
  "#",
  "@",
  " ",
  "a",
  "calc(",
  "\\29",
  "\r\n",
];

test("whatever it is given, the bounded text nests no deeper than the bounds, and text within them stays", () => {
  const next = seededRandom(12345);
  const within = (depth, bounds) => depth.braces <= bounds.braces && depth.inline <= bounds.inline;
  for (let n = 0; n < 20000; n++) {
    const css = randomText(next, kPieces, 1, 40);
    const bounds = { braces: Math.floor(next() * 4), inline: Math.floor(next() * 4) };
    const bounded = boundDepth(css, bounds);
    const shown = `boundDepth(${JSON.stringify(css)}, ${JSON.stringify(bounds)}) = ${JSON.stringify(bounded)}`;
    assert.ok(within(depthOf(bounded), bounds), shown);
    if (within(depthOf(css), bounds)) assert.equal(bounded, css, shown);
  }
});

test("a thousand nested rules and a deep function are cut at the bounds", () => {
  const rules = `${"p{".repeat(1000)}color:red${"}".repeat(1000)}`;
  assert.deepEqual(depthOf(boundDepth(rules)), { braces: kBounds.braces, inline: 0 });
  assert.equal(
    boundDepth(rules),
    `${"p{".repeat(kBounds.braces)}p/**/${"}".repeat(kBounds.braces)}`
  );
  const mix = `p{color:${"color-mix(in srgb,".repeat(20000)}red${",blue)".repeat(20000)}}`;
  assert.deepEqual(depthOf(boundDepth(mix)), { braces: 1, inline: kBounds.inline });
});
