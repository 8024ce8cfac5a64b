// The page's side of the module's calls (call.js), loaded as the module's glue holds it, in one
// scope: a call through the shell's object, and the text and bytes that a settled promise hands
// the module. The module's own path through it runs in every browser test of a view. Run by
// CTest with Node's test runner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const source = fs.readFileSync(path.join(__dirname, "call.js"), "utf8");
const { rtInvoke, rtSettledText, rtWhenSettled } = new Function(
  `${source}\nreturn { rtInvoke, rtSettledText, rtWhenSettled };`
)();

const settled = (promise) =>
  promise.then(
    (value) => ({ value }),
    (error) => ({ error })
  );

test("rtSettledText gives the module the text of what a promise settled with", () => {
  const cyclic = {};
  cyclic.self = cyclic;
  let cyclicError;
  try {
    JSON.stringify(cyclic);
  } catch (e) {
    cyclicError = String(e);
  }
  // Each row: [ok, value, isText, expected].
  const rows = [
    [true, '{"a":1}', true, { ok: true, text: '{"a":1}' }],
    [true, "not json, as it came", true, { ok: true, text: "not json, as it came" }],
    [true, "text", false, { ok: true, text: '"text"' }],
    [true, { a: [1, "é"] }, true, { ok: true, text: '{"a":[1,"é"]}' }],
    [true, 42, false, { ok: true, text: "42" }],
    [true, undefined, false, { ok: true, text: "null" }],
    [true, null, true, { ok: true, text: "null" }],
    [true, () => 1, false, { ok: true, text: "null" }],
    [true, 1n, false, { ok: false, text: "TypeError: Do not know how to serialize a BigInt" }],
    [true, cyclic, false, { ok: false, text: cyclicError }],
    [false, "Command x not found", true, { ok: false, text: "Command x not found" }],
    [false, new Error("gone"), false, { ok: false, text: "Error: gone" }],
    [false, { ok: false }, true, { ok: false, text: "[object Object]" }],
    [false, undefined, false, { ok: false, text: "undefined" }],
  ];
  for (const [ok, value, isText, expected] of rows)
    assert.deepEqual(
      rtSettledText(ok, value, isText),
      expected,
      `${ok} ${String(value)} ${isText}`
    );
});

test("rtWhenSettled hands over the text's UTF-8 once the promise settles", async () => {
  const rows = [
    [Promise.resolve("Глава 💎"), true, true, "Глава 💎"],
    [Promise.reject("Нет"), true, false, "Нет"],
    ["not a promise", false, true, '"not a promise"'],
  ];
  for (const [promise, isText, ok, text] of rows) {
    const got = await new Promise((resolve) =>
      rtWhenSettled(promise, isText, (...a) => resolve(a))
    );
    assert.deepEqual(got, [ok, new TextEncoder().encode(text)], text);
  }
});

test("rtInvoke calls the shell's invoke or invokeText with the parsed arguments", async () => {
  const calls = [];
  const shell = {
    invoke(cmd, args) {
      calls.push(["invoke", this, cmd, args]);
      return Promise.resolve({ a: 1 });
    },
    invokeText(cmd, args) {
      calls.push(["invokeText", this, cmd, args]);
      return '{"a":1}';
    },
  };
  assert.deepEqual(await settled(rtInvoke(shell, "greet", '{"name":"é"}', 0)), { value: { a: 1 } });
  assert.deepEqual(await settled(rtInvoke(shell, "greet", null, 1)), { value: '{"a":1}' });
  assert.deepEqual(calls, [
    ["invoke", shell, "greet", { name: "é" }],
    ["invokeText", shell, "greet", null],
  ]);
});

test("rtInvoke rejects, and throws nothing, whatever fails", async () => {
  const refusing = {
    invoke: () => {
      throw new RangeError("refused");
    },
  };
  const rows = [
    ["no shell", undefined, "{}", "TypeError"],
    ["a shell without invokeText", { invoke: () => 1 }, "{}", "TypeError", 1],
    ["arguments that are not JSON", { invoke: () => 1 }, "{", "SyntaxError"],
    ["an invoke that throws", refusing, "{}", "RangeError"],
  ];
  for (const [what, shell, args, name, asText = 0] of rows) {
    const { error } = await settled(rtInvoke(shell, "greet", args, asText));
    assert.equal(error?.name, name, what);
  }
  const rejecting = { invoke: () => Promise.reject("Command greet not allowed by ACL") };
  assert.deepEqual(await settled(rtInvoke(rejecting, "greet", "{}", 0)), {
    error: "Command greet not allowed by ACL",
  });
});
