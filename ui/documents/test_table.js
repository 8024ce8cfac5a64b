// The shape of the readers' unit tables: each row [input, expected], and a failure names the
// row's input.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

function table(name, fn, rows) {
  test(name, () => {
    for (const [input, want] of rows)
      assert.deepEqual(fn(input), want, `${name}(${JSON.stringify(input)})`);
  });
}

module.exports = { table };
