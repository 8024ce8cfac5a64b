// The readers of css_text.js, table by table: the selector list splitter, a selector's place in
// its box, font family names as engines serialise and compare them, and the pseudo-elements a
// rule may style. Run by CTest with Node's test runner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const css = require("./css_text.js");
const { table } = require("./test_table.js");

table(
  "splitList splits at the commas outside brackets, parentheses, strings and escapes",
  css.splitList,
  [
    ["a", ["a"]],
    ["a, b", ["a", " b"]],
    [":is(a, b), c", [":is(a, b)", " c"]],
    ['[title="a,b"], c', ['[title="a,b"]', " c"]],
    ["[title='a,\"b'], c", ["[title='a,\"b']", " c"]],
    ['[title="a\\"b,c"]', ['[title="a\\"b,c"]']],
    [".a\\,b, c", [".a\\,b", " c"]],
    [":not(:has(a, b)), :where([x], y)", [":not(:has(a, b))", " :where([x], y)"]],
    // An escaped bracket opens nothing.
    [".a\\(, b", [".a\\(", " b"]],
    ["", [""]],
  ]
);

table(
  "scopedSelector starts a selector at its box, and the page's own compounds at the box itself",
  css.scopedSelector,
  [
    ["p", ":where(:scope) p"],
    ["  .own  ", ":where(:scope) .own"],
    ["html", ":where(:scope)"],
    ["body", ":where(:scope)"],
    [":root", ":where(:scope)"],
    ["HTML BODY", ":where(:scope)"],
    ["html > body > p", ":where(:scope) > p"],
    ["html body p", ":where(:scope) p"],
    [":root .back-btn", ":where(:scope) .back-btn"],
    ["body.dark p", ":where(:scope) body.dark p"],
    ["htmlx p", ":where(:scope) htmlx p"],
    ["body\tp", ":where(:scope) p"],
    ["> p", ":where(:scope) > p"],
    ["& .x", ":where(:scope) & .x"],
  ]
);

table("familyNames reads a font-family value as engines serialise it", css.familyNames, [
  ['"Segoe UI", sans-serif', ["Segoe UI", "sans-serif"]],
  [
    "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto'",
    ["-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto"],
  ],
  ["Segoe   UI", ["Segoe UI"]],
  ['"Segoe  UI"', ["Segoe  UI"]],
  ['"a, b", c', ["a, b", "c"]],
  ['"a\\"b"', ['a"b']],
  ["Deja\\56 u Sans", ["DejaVu Sans"]],
  ['"\\17F egoe UI"', ["ſegoe UI"]],
  ["\\\\x", ["\\x"]],
  ['"\\0"', ["\ufffd"]],
  ["", []],
  [" , ,", []],
  [null, []],
]);

test("sameFamily holds every pair that Chromium (simple case folding) or WebKit (ASCII) holds one", () => {
  const rows = [
    ["Segoe UI", "Segoe UI", true],
    ["Segoe UI", "segoe ui", true],
    ["Segoe UI", "SEGOE UI", true],
    ["Segoe UI", "ſegoe UI", true], // U+017F LATIN SMALL LETTER LONG S folds to "s"
    ["Kelvin", "\u212Aelvin", true], // U+212A KELVIN SIGN folds to "k"
    ["Inter", "İnter", false], // U+0130 has no simple folding
    ["Inter", "ınter", false], // U+0131 neither
    ["Strasse", "Straße", false], // only full folding makes ß "ss"
    ["Segoe UI", "Segoe  UI", false],
    ["Segoe UI", " Segoe UI", false],
    ["Roboto", "Roboto.", false],
    ["a.b", "axb", false], // the name is a literal, not a pattern
    ["(x)|y", "y", false],
    ["(x)|y", "(X)|Y", true],
    ["\\d", "1", false],
    ["", "", true],
    ["", "x", false],
  ];
  for (const [a, b, want] of rows) {
    assert.equal(
      css.sameFamily(a, b),
      want,
      `sameFamily(${JSON.stringify(a)}, ${JSON.stringify(b)})`
    );
    assert.equal(
      css.sameFamily(b, a),
      want,
      `sameFamily(${JSON.stringify(b)}, ${JSON.stringify(a)})`
    );
  }
});

table("pseudoElements names what a selector styles beside its elements", css.pseudoElements, [
  ["p", []],
  ["p::before", ["before"]],
  ["p:before, li::marker", ["before", "marker"]],
  ["a:hover:not(.x)::after", ["after"]],
  ["select::picker(select)", ["picker"]],
  ["& ::PICKER(select)", ["picker"]],
  ["::-webkit-scrollbar", ["-webkit-scrollbar"]],
  ['[title="::picker(select)"]', []],
  ["[title='a\\'::b']", []],
  ["p\\:before", []],
  ["dialog::backdrop", ["backdrop"]],
  ["::highlight(x)", ["highlight"]],
  ["p:", null],
  ['[title="open', null],
]);

table(
  "stylesOnlyInside lets a rule style its elements and what is drawn inside them only",
  css.stylesOnlyInside,
  [
    ["p", true],
    ["p::before, p::after, li::marker, ::selection, p::first-line, p:first-letter", true],
    ["input::placeholder, input::file-selector-button", true],
    ["select, ::picker(select)", false],
    ["select::picker(select)", false],
    ["dialog::backdrop", false],
    ["::view-transition-old(root)", false],
    ["x::part(y)", false],
    ["::scroll-marker", false],
    ["::-webkit-scrollbar", false],
    ["p:", false],
  ]
);
