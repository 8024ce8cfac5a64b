// The swap of a markup's brackets before it is parsed (parse_guard.js): the parser finds none
// (only the markers of CDATA sections, a pair at a time), and `show` gives every text back as
// the markup wrote it, where the parser reads references and where it does not.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { hide } = require("./parse_guard.js");
const { randomText, seededRandom } = require("./test_table.js");

// The character references of `text` read as an HTML parser reads them in text and attribute
// values, for the forms that matter here.
const kNamed = {
  lpar: "(",
  rpar: ")",
  lsqb: "[",
  lbrack: "[",
  rsqb: "]",
  rbrack: "]",
  lcub: "{",
  lbrace: "{",
  rcub: "}",
  rbrace: "}",
  amp: "&",
};
function readReferences(text) {
  return text.replace(/&#[xX]([0-9A-Fa-f]+);?|&#([0-9]+);?|&([a-z]+);/g, (ref, hex, dec, name) => {
    if (name !== undefined) return kNamed[name] ?? ref;
    const cp = hex !== undefined ? parseInt(hex, 16) : parseInt(dec, 10);
    return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff)
      ? String.fromCodePoint(cp)
      : "\ufffd";
  });
}
// The brackets that the parser would see, once the CDATA markers left in place are taken out.
const brackets = (text) =>
  text
    .replaceAll("<![CDATA[", "")
    .replaceAll("]]>", "")
    .replace(/[^()[\]{}]/g, "");

const kPieces = [
  "(",
  ")",
  "[",
  "]",
  "{",
  "}",
  "&#40;",
  "&#x28",
  "&#X5B;",
  "&#0123;",
  "&#125",
  "&lpar;",
  "&rbrace;",
  "&#x2800;",
  "&#40000;",
  "&amp;",
  "&amp;#40;",
  "\ufdd0",
  "\ufdd5",
  "\ufdd6",
  "\ufde0",
  "\ufde6",
  "\u{f0000}",
  "\u{10fffd}",
  "&#xF0000;",
  "&#X0F0000;",
  "&#1048576;",
  "&#xFDD3;",
  "<![CDATA[",
  "]]>",
  "]]",
  '<p style="',
  '">',
  "a",
  " ",
  "<",
  "&",
  "#",
  ";",
  "x",
];

test("the parser sees no bracket, and every text comes back as the markup wrote it", () => {
  const next = seededRandom(7);
  for (let n = 0; n < 20000; n++) {
    const markup = randomText(next, kPieces, 0, 29);
    const hidden = hide(markup);
    const seen = JSON.stringify(markup);
    assert.equal(brackets(hidden.markup), "", `hide(${seen}) = ${JSON.stringify(hidden.markup)}`);
    assert.equal(brackets(readReferences(hidden.markup)), "", `hide(${seen}), references read`);
    assert.equal(hidden.show(hidden.markup), markup, `show(hide(${seen})) where references stay`);
    assert.equal(
      hidden.show(readReferences(hidden.markup)),
      readReferences(markup),
      `show(hide(${seen})) where references are read`
    );
  }
});

test("the markers of CDATA sections stay, a pair at a time, and their brackets cannot nest", () => {
  const section = '<svg><style><![CDATA[ .a{fill:url("#g")} ]]></style></svg>';
  const hidden = hide(section);
  assert.ok(
    hidden.markup.includes("<![CDATA[") && hidden.markup.includes("]]></style>"),
    hidden.markup
  );
  assert.equal(hidden.show(hidden.markup), section);
  for (const markup of ["<![CDATA[".repeat(1000), "<![CDATA[".repeat(1000) + "]]>".repeat(1000)]) {
    const left = hide(markup).markup;
    let depth = 0;
    let deepest = 0;
    for (const c of left) {
      if (c === "[") deepest = Math.max(deepest, ++depth);
      if (c === "]") depth = Math.max(0, depth - 1);
    }
    assert.ok(deepest <= 2, `${deepest} brackets deep in ${JSON.stringify(left.slice(0, 80))}…`);
  }
});
