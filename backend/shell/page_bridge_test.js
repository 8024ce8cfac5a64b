// The page bridge (page_bridge.js) in Node, filled in as page_bridge_script fills it in, over a
// window whose fetch and script-message handler answer as the test says: both transports, the
// fallback from fetch to script messages, the error texts, the published object, and that what
// the window holds after the bridge is installed changes no call. The real doors run it in the
// browser and desktop tests. Run by CTest with Node's test runner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const source = fs.readFileSync(path.join(__dirname, "page_bridge.js"), "utf8");

const defaults = {
  GLOBAL: "__MIREVEL__",
  PREFIX: "",
  TOKEN_HEADER: "",
  TOKEN: "",
  CREDENTIALS: "",
  CACHE: "",
  HANDLER: "",
  FAILURE: "",
  MESSAGES: false,
};

// The script with each "@NAME@" literal replaced by the value's JavaScript, as page_bridge.cpp
// does.
function filled(values) {
  return source.replace(/"@([A-Z_]+)@"/g, (_, name) => {
    if (!(name in defaults)) throw new Error(`page_bridge.js has an unknown placeholder ${name}`);
    return JSON.stringify(name in values ? values[name] : defaults[name]);
  });
}

const response = (ok, text) => ({ ok, text: () => Promise.resolve(text) });

// A window with the bridge installed. `fetch(url, init)` and `reply(message)` (the handler
// `mirevelIpc`, when given) answer the calls; `seen` gets each call with what it was given and
// the object it was called on.
function install(values, { fetch = () => Promise.reject(new TypeError("no fetch")), reply } = {}) {
  const seen = [];
  const window = {
    fetch(url, init) {
      seen.push({ via: "fetch", self: this, url, init });
      return fetch(url, init);
    },
    btoa: (text) => Buffer.from(text, "latin1").toString("base64"),
  };
  if (reply) {
    const handler = {
      postMessage(message) {
        seen.push({ via: "message", self: this, message });
        return Promise.resolve(reply(message));
      },
    };
    window.webkit = { messageHandlers: { mirevelIpc: handler } };
  }
  new Function("window", filled(values))(window);
  return { window, seen, bridge: window.__MIREVEL__ };
}

const settled = (promise) =>
  promise.then(
    (value) => ({ value }),
    (error) => ({ error })
  );

const windowDoor = {
  PREFIX: "mirevel-ipc://localhost/",
  TOKEN_HEADER: "X-Mirevel-Token",
  TOKEN: "0a1b",
  HANDLER: "mirevelIpc",
};
const serverDoor = {
  PREFIX: "/ipc/",
  CREDENTIALS: "same-origin",
  CACHE: "no-store",
  FAILURE: "IPC request failed: ",
};

test("a call POSTs to its door's address with the door's headers and modes", async () => {
  const rows = [
    [
      "the window",
      windowDoor,
      "mirevel-ipc://localhost/get%20novel%2F1",
      {
        method: "POST",
        body: '{"id":1}',
        headers: { "Content-Type": "application/json", "X-Mirevel-Token": "0a1b" },
      },
    ],
    [
      "the development server",
      serverDoor,
      "/ipc/get%20novel%2F1",
      {
        method: "POST",
        body: '{"id":1}',
        headers: { "Content-Type": "application/json" },
        credentials: "same-origin",
        cache: "no-store",
      },
    ],
  ];
  for (const [door, values, url, init] of rows) {
    const { window, seen, bridge } = install(values, {
      fetch: () => Promise.resolve(response(true, '{"a":1}')),
    });
    assert.deepEqual(
      await settled(bridge.invokeText("get novel/1", { id: 1 })),
      { value: '{"a":1}' },
      door
    );
    assert.deepEqual(
      await settled(bridge.invoke("get novel/1", { id: 1 })),
      { value: { a: 1 } },
      door
    );
    assert.equal(seen.length, 2, door);
    for (const call of seen)
      assert.deepEqual(call, { via: "fetch", self: window, url, init }, door);
  }
});

test("a call's arguments go as JSON, or as raw bytes", async () => {
  const bytes = new Uint8Array([0, 1, 2, 250, 255]);
  const rows = [
    ["none", undefined, "application/json", "{}"],
    ["an object", { a: [1, "b"] }, "application/json", '{"a":[1,"b"]}'],
    [
      "a Map, as an object",
      new Map([
        ["a", 1],
        ["b", null],
      ]),
      "application/json",
      '{"a":1,"b":null}',
    ],
    ["null", null, "application/json", "null"],
    ["an ArrayBuffer", bytes.buffer, "application/octet-stream", bytes],
    [
      "a view of part of a buffer",
      new DataView(bytes.buffer, 1, 3),
      "application/octet-stream",
      new Uint8Array([1, 2, 250]),
    ],
  ];
  for (const [what, args, type, body] of rows) {
    const { seen, bridge } = install(serverDoor, {
      fetch: () => Promise.resolve(response(true, "null")),
    });
    await bridge.invokeText(42, args);
    assert.equal(seen[0].url, "/ipc/42", what);
    assert.equal(seen[0].init.headers["Content-Type"], type, what);
    assert.deepEqual(seen[0].init.body, body, what);
  }
  let unwritable;
  try {
    JSON.stringify({ n: 1n });
  } catch (e) {
    unwritable = String(e);
  }
  const { seen, bridge } = install(serverDoor);
  assert.deepEqual(await settled(bridge.invokeText("x", { n: 1n })), { error: unwritable });
  assert.equal(seen.length, 0, "arguments that cannot be written were sent");
});

test("a door's refusal rejects with its text unchanged, on both paths", async () => {
  const refusal = "Command Greet not found";
  const byFetch = install(windowDoor, { fetch: () => Promise.resolve(response(false, refusal)) });
  const byMessage = install(
    { ...windowDoor, MESSAGES: true },
    { reply: () => ({ ok: false, body: refusal }) }
  );
  for (const { bridge } of [byFetch, byMessage]) {
    assert.deepEqual(await settled(bridge.invokeText("Greet", {})), { error: refusal });
    assert.deepEqual(await settled(bridge.invoke("Greet", {})), { error: refusal });
  }
  const answered = install(windowDoor, {
    fetch: () => Promise.resolve(response(true, "not json")),
  });
  assert.equal((await settled(answered.bridge.invoke("x"))).error.name, "SyntaxError");
});

test("the script-message path sends the call with the token, raw bytes in base64", async () => {
  const big = new Uint8Array(0x8000 * 2 + 5).map((_, i) => (i * 7) & 0xff);
  const rows = [
    ["JSON", { a: 1 }, { cmd: "greet", token: "0a1b", raw: false, body: '{"a":1}' }],
    [
      "bytes in more than one slice",
      big,
      { cmd: "greet", token: "0a1b", raw: true, body: Buffer.from(big).toString("base64") },
    ],
  ];
  for (const [what, args, message] of rows) {
    const { window, seen, bridge } = install(
      { ...windowDoor, MESSAGES: true },
      { reply: () => ({ ok: true, body: "[1]" }) }
    );
    assert.deepEqual(await settled(bridge.invoke("greet", args)), { value: [1] }, what);
    assert.equal(seen.length, 1, what);
    assert.equal(seen[0].via, "message", what);
    assert.equal(seen[0].self, window.webkit.messageHandlers.mirevelIpc, what);
    assert.deepEqual(seen[0].message, message, what);
  }
  const { bridge } = install({ ...windowDoor, MESSAGES: true });
  assert.deepEqual(await settled(bridge.invokeText("greet", {})), {
    error: "IPC is not available",
  });
});

test("a fetch that fails moves every call to script messages, where the door has them", async () => {
  const failing = () => Promise.reject(new TypeError("Load failed"));
  const { seen, bridge } = install(windowDoor, {
    fetch: failing,
    reply: () => ({ ok: true, body: '"hi"' }),
  });
  assert.deepEqual(await settled(bridge.invoke("greet", { a: 1 })), { value: "hi" });
  assert.deepEqual(await settled(bridge.invoke("greet", { a: 2 })), { value: "hi" });
  assert.deepEqual(
    seen.map((call) => call.via),
    ["fetch", "message", "message"]
  );
  assert.equal(seen[2].message.body, '{"a":2}');

  const alone = install(serverDoor, { fetch: failing });
  assert.deepEqual(await settled(alone.bridge.invokeText("greet", {})), {
    error: "IPC request failed: TypeError: Load failed",
  });
  assert.deepEqual(await settled(alone.bridge.invokeText("greet", {})), {
    error: "IPC request failed: TypeError: Load failed",
  });
  assert.equal(alone.seen.length, 2, "a door without script messages stopped fetching");

  const noHandler = install(windowDoor, { fetch: failing });
  assert.deepEqual(await settled(noHandler.bridge.invokeText("greet", {})), {
    error: "IPC is not available",
  });
});

test("what the window holds after the bridge is installed changes no call", async () => {
  const stranger = { postMessage: () => assert.fail("a handler named later was called") };
  const named = (window) => {
    // What a document's ids would give the window where it has no such property.
    window.webkit = { messageHandlers: { mirevelIpc: stranger } };
    window.fetch = () => assert.fail("a fetch named later was called");
    window.btoa = () => assert.fail("a btoa named later was called");
  };
  const withHandler = install(
    { ...windowDoor, MESSAGES: true },
    { reply: () => ({ ok: true, body: "1" }) }
  );
  named(withHandler.window);
  assert.deepEqual(await settled(withHandler.bridge.invoke("greet", new Uint8Array([1]))), {
    value: 1,
  });
  assert.equal(withHandler.seen.length, 1);

  const withFetch = install(serverDoor, { fetch: () => Promise.resolve(response(true, "2")) });
  named(withFetch.window);
  assert.deepEqual(await settled(withFetch.bridge.invoke("greet")), { value: 2 });
  assert.equal(withFetch.seen.length, 1);

  const without = install({ ...windowDoor, MESSAGES: true });
  named(without.window);
  assert.deepEqual(await settled(without.bridge.invokeText("greet", {})), {
    error: "IPC is not available",
  });
});

test("the bridge is one frozen property of the window that a second install keeps", () => {
  const { window, bridge } = install(windowDoor);
  const property = Object.getOwnPropertyDescriptor(window, "__MIREVEL__");
  assert.deepEqual(
    {
      enumerable: property.enumerable,
      configurable: property.configurable,
      writable: property.writable,
    },
    { enumerable: false, configurable: false, writable: false }
  );
  assert.ok(Object.isFrozen(bridge));
  assert.deepEqual(Object.keys(bridge), ["invoke", "invokeText"]);
  new Function("window", filled(serverDoor))(window);
  assert.equal(window.__MIREVEL__, bridge);
});
