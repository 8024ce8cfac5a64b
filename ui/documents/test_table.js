// The shape of the readers' unit tables: each row [input, expected], and a failure names the
// row's input; and the seeded random numbers of their tables of random inputs.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

function table(name, fn, rows) {
  test(name, () => {
    for (const [input, want] of rows)
      assert.deepEqual(fn(input), want, `${name}(${JSON.stringify(input)})`);
  });
}

// A generator of numbers in [0, 1), the same for the same seed, for tables of random inputs
// that fail the same way on every run.
function seededRandom(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// A text of `shortest` to `longest` pieces, each taken from `pieces` by `next` (seededRandom).
function randomText(next, pieces, shortest, longest) {
  const length = shortest + Math.floor(next() * (longest - shortest + 1));
  let text = "";
  for (let i = 0; i < length; i++) text += pieces[Math.floor(next() * pieces.length)];
  return text;
}

module.exports = { table, seededRandom, randomText };
