// What a click on a link of a document does (links.js), by the address it names, in the window's
// page and in the development server's.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { linkAction } = require("./links.js");

test("a fragment of the document scrolls, the app's own addresses do nothing, the rest goes out", () => {
  const rows = [
    ["#n1", { fragment: "n1" }],
    ["#top", { fragment: "top" }],
    ["#", { fragment: "" }],
    ["  #a b ", { fragment: "a%20b" }],
    ["\t#x\n", { fragment: "x" }],
    ["#%D0%B3%D0%BB", { fragment: "%D0%B3%D0%BB" }],
    ["#глава", { fragment: "%D0%B3%D0%BB%D0%B0%D0%B2%D0%B0" }],
    ["notes.html#n1", "own"],
    ["index.html", "own"],
    ["/index.html", "own"],
    ["styles-0123.css", "own"],
    ["?q=1", "own"],
    ["", "own"],
    ["./", "own"],
    ["../../x", "own"],
    ["https://example.org/", "other"],
    ["HTTPS://example.org/#x", "other"],
    ["mailto:a@example.org", "other"],
    ["//example.org/x", "other"],
    ["file:///etc/passwd", "other"],
  ];
  for (const page of ["mirevel://localhost/index.html", "http://127.0.0.1:1420/"]) {
    for (const [href, want] of rows)
      assert.deepEqual(linkAction(href, new URL(page)), want, `${href} on ${page}`);
  }
  assert.equal(linkAction("http://127.0.0.1:1420/other", new URL("http://127.0.0.1:1420/")), "own");
  assert.equal(linkAction("http://127.0.0.1:1421/", new URL("http://127.0.0.1:1420/")), "other");
});
