// The pure parts of the cleaning (clean.js) and of the readers' entry (index.js): the squeezing
// of attribute values, the directions a document may give its box, and what the entry says when
// the sanitiser library cannot be used.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { direction, squeeze } = require("./clean.js");
const makeSanitizer = require("./index.js");
const { table } = require("./test_table.js");

table("squeeze drops blanks and controls everywhere and lower-cases", squeeze, [
  ["JavaScript:alert(1)", "javascript:alert(1)"],
  [" java\tscr\nipt:x", "javascript:x"],
  ["java\u00a0script:", "javascript:"],
  ["java\u200bscript:", "javascript:"],
  ["java\u2028script:", "javascript:"],
  ["java\ufeffscript:", "javascript:"],
  ["java\u3000script:", "javascript:"],
  ["java\u0000script:", "javascript:"],
  ["https://example.org/a b", "https://example.org/ab"],
]);

table("direction takes the three that dir knows, in any letter case", direction, [
  ["rtl", "rtl"],
  ["RTL", "rtl"],
  ["ltr", "ltr"],
  ["Auto", "auto"],
  ["", null],
  [" rtl", null],
  ["rtl;", null],
  [null, null],
]);

test("the entry builds nothing without the library, and says why", () => {
  assert.equal(
    makeSanitizer(globalThis, undefined, ".x > div"),
    "the HTML sanitiser is not loaded"
  );
  assert.equal(
    makeSanitizer(
      globalThis,
      () => {
        throw new Error("broken");
      },
      ".x > div"
    ),
    "Error: broken"
  );
  assert.equal(
    makeSanitizer(globalThis, () => ({ isSupported: false }), ".x > div"),
    "the HTML sanitiser does not work in this web view"
  );
});
