// The development server against other pages and processes of this host: no page of another
// port may frame it (the cookie would go along: another port is the same site), the address
// with the token leads only to the server's own pages, and SIGTERM or SIGINT stops it cleanly,
// also when a library has started a thread before main. A command call whose body breaks its
// framing is answered once, and nothing after it on its connection is served.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { launchBrowser } from "./lib/browser.mjs";
import { devserverBinary, startDevserver } from "./lib/devserver.mjs";
import { startStaticServer } from "./lib/static_server.mjs";

const binary = devserverBinary();
const skip = !existsSync(binary) && `${binary} not built`;

let server;
let browser;

before(async () => {
  if (skip) return;
  server = await startDevserver();
  browser = await launchBrowser();
  // The browser holds the cookie from here on.
  await browser.page.goto(server.open, { waitUntil: "commit" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test("no page of another port of this host can frame the server", { skip }, async () => {
  // The control: a page of another origin that sends no such header is framed.
  const framed = await startStaticServer({
    pages: { "/": '<!doctype html><p id="ok">framed</p>' },
  });
  const framer = await startStaticServer({
    pages: {
      "/": `<!doctype html><iframe src="${framed.url}/"></iframe><iframe src="${server.url}"></iframe>`,
    },
  });
  const page = await browser.context.newPage();
  try {
    const messages = [];
    page.on("console", (m) => messages.push(m.text()));
    await page.goto(`${framer.url}/`);
    const urls = page.frames().map((f) => f.url());
    const control = page.frames().find((f) => f.url().startsWith(framed.url));
    assert.ok(control, `the control page was not framed: ${urls.join(", ")}`);
    assert.equal(await control.textContent("#ok"), "framed");
    assert.ok(
      !urls.some((u) => u.startsWith(server.url)),
      `the server was framed: ${urls.join(", ")}`
    );
    assert.ok(
      messages.some((m) => m.includes("frame-ancestors 'none'")),
      messages.join("\n")
    );
  } finally {
    await page.close();
    await framer.close();
    await framed.close();
  }
});

test("the address with the token leads only to the server's own pages", { skip }, async () => {
  const page = await browser.context.newPage();
  try {
    // Path as the address gives it -> where the browser ends up, relative to the server.
    const cases = [
      ["index.html", "index.html"],
      ["books/a%20b.html", "books/a%20b.html"],
      // A browser reads a backslash as a slash and drops tabs and line breaks from the
      // Location it is sent: each of these would take it to another host.
      ["%5Cevil.example/", ""],
      ["%09/evil.example/", ""],
      ["%0A/evil.example/", ""],
      ["%2F/evil.example/", ""],
    ];
    for (const [asked, landed] of cases) {
      // Without the cookie: the server trades the token for it and redirects. From a blank
      // page, so that a navigation that fails cannot leave the address of the case before.
      await browser.context.clearCookies();
      await page.goto("about:blank");
      try {
        await page.goto(`${server.url}${asked}?token=${server.token}`, { waitUntil: "commit" });
      } catch {
        // Another host cannot be reached from the test machine; the address shows where it went.
      }
      assert.equal(page.url(), `${server.url}${landed}`, asked);
    }
  } finally {
    // Closing the page while it still starts the UI module has hung Chromium now and then
    // (about one run in twenty); a blank page first closes at once.
    await page.goto("about:blank").catch(() => {});
    await page.close();
  }
});

// Resolves to 'refused' once nothing listens on the port.
function probe(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve("connected");
    });
    socket.once("error", (e) => resolve(e.code === "ECONNREFUSED" ? "refused" : e.code));
  });
}

test("SIGTERM and SIGINT stop the server cleanly, with a thread started before main", {
  skip,
}, async () => {
  const preload =
    process.env.MIREVEL_PRESTART_THREAD_LIB ||
    path.join(
      path.dirname(path.dirname(path.dirname(binary))),
      "tests/libmirevel_prestart_thread.so"
    );
  assert.ok(existsSync(preload), `${preload} not built`);
  for (const signal of ["SIGTERM", "SIGINT"]) {
    const own = await startDevserver({
      // The sanitiser's run time would refuse to come second in the list of libraries.
      env: { LD_PRELOAD: preload, ASAN_OPTIONS: "verify_asan_link_order=0" },
    });
    try {
      assert.match(readFileSync(`/proc/${own.pid}/maps`, "utf8"), /libmirevel_prestart_thread\.so/);
      const answer = await fetch(`${own.url}ipc/greet`, {
        method: "POST",
        body: '{"name":"abc"}',
        headers: { "Content-Type": "application/json", "X-Mirevel-Token": own.token },
      });
      assert.equal(answer.status, 200);

      process.kill(own.pid, signal);
      let timer;
      const outcome = await Promise.race([
        own.exited,
        new Promise((resolve) => {
          timer = setTimeout(() => resolve("still running"), 30_000);
        }),
      ]);
      clearTimeout(timer);
      assert.deepEqual(outcome, { code: 0, signal: null }, signal);
      assert.equal(await probe(own.port), "refused", signal);
    } finally {
      await own.stop();
    }
  }
});

// One request as these bytes on a connection of its own; everything the server sends until it
// closes the connection.
function rawRequest(port, bytes) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect({ host: "127.0.0.1", port }, () => socket.end(bytes));
    socket.setTimeout(30_000, () => socket.destroy(new Error("no end of the answer in 30 s")));
    socket.on("data", (c) => chunks.push(c));
    socket.once("error", reject);
    socket.once("close", () => resolve(Buffer.concat(chunks).toString("latin1")));
  });
}

test("a Range header on a command gets the whole answer, and the server ends cleanly after it", {
  skip,
}, async () => {
  const own = await startDevserver();
  try {
    const call = (command, body, range) =>
      rawRequest(
        own.port,
        `POST /ipc/${command} HTTP/1.1\r\n` +
          `Host: x\r\nConnection: close\r\nX-Mirevel-Token: ${own.token}\r\n` +
          (range ? `Range: ${range}\r\n` : "") +
          `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`
      );
    const commands = [
      ["no_such_command", "{}", "HTTP/1.1 400", "Command no_such_command not found"],
      ["greet", '{"name":"abc"}', "HTTP/1.1 200", '"Hello, abc! Welcome to your reading room."'],
    ];
    for (const [command, body, status, answer] of commands) {
      const plain = await call(command, body);
      assert.ok(plain.startsWith(status) && plain.endsWith(`\r\n\r\n${answer}`), plain);
      for (const range of [
        "bytes=0-32767",
        "bytes=-5",
        "bytes=40000-",
        "bytes=0-1,3-4",
        "bytes=0-",
      ]) {
        const got = await call(command, body, range);
        assert.equal(got, plain, `${command}, ${range}`);
      }
      const unreadable = await call(command, body, "bytes=5-2");
      // Refused by the HTTP library before any handler: nothing of a body.
      assert.ok(
        unreadable.startsWith("HTTP/1.1 416") &&
          unreadable.includes("\r\nContent-Length: 0\r\n") &&
          unreadable.endsWith("\r\n\r\n"),
        unreadable
      );
    }
    const after = await fetch(`${own.url}ipc/greet`, {
      method: "POST",
      body: '{"name":"abc"}',
      headers: { "Content-Type": "application/json", "X-Mirevel-Token": own.token },
    });
    assert.equal(after.status, 200);
  } finally {
    // Fails unless the server ends with status 0: the sanitiser's report ends it otherwise.
    await own.stop();
  }
});

// Whether `text` holds a whole answer: its head and as many bytes as its Content-Length tells.
function holdsAnswer(text) {
  const head = text.indexOf("\r\n\r\n");
  if (head < 0) return false;
  const length = /\r\nContent-Length: (\d+)\r\n/i.exec(text.slice(0, head + 2));
  return text.length >= head + 4 + Number(length ? length[1] : 0);
}

// Sends `bytes` on a connection of its own and, once a whole answer has come, `then` on the same
// connection; everything the server sends until it closes the connection.
function exchange(port, bytes, then) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const got = () => Buffer.concat(chunks).toString("latin1");
    let sent = false;
    const socket = net.connect({ host: "127.0.0.1", port }, () => socket.write(bytes));
    socket.setTimeout(30_000, () => socket.destroy(new Error(`still open after 30 s: ${got()}`)));
    socket.on("data", (c) => {
      chunks.push(c);
      if (!sent && holdsAnswer(got())) {
        sent = true;
        socket.write(then);
      }
    });
    // A connection closed with bytes of ours unread is reset, after the answer it carried.
    socket.once("error", (e) =>
      ["ECONNRESET", "EPIPE"].includes(e.code) ? resolve(got()) : reject(e)
    );
    socket.once("close", () => resolve(got()));
  });
}

test("a command call whose body breaks its chunked framing is answered once, and its connection ends", {
  skip,
}, async () => {
  const json = '{"name":"abc"}'; // 14 bytes: e in hexadecimal
  const call = (body) =>
    `POST /ipc/greet HTTP/1.1\r\nHost: x\r\nX-Mirevel-Token: ${server.token}\r\n` +
    `Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n${body}`;
  const behind = (name) =>
    `POST /ipc/greet HTTP/1.1\r\nHost: x\r\nConnection: close\r\n` +
    `X-Mirevel-Token: ${server.token}\r\nContent-Type: application/json\r\n` +
    `Content-Length: ${Buffer.byteLength(`{"name":"${name}"}`)}\r\n\r\n{"name":"${name}"}`;
  // The control: a body that keeps to its framing, and the request behind it, are both answered.
  const control = await exchange(
    server.port,
    call(`e\r\n${json}\r\n0\r\n\r\n`) + behind("next"),
    ""
  );
  assert.ok(
    control.startsWith("HTTP/1.1 200") &&
      control.endsWith('"Hello, next! Welcome to your reading room."'),
    control
  );
  const cases = [
    ["a size that is not hexadecimal", `zz\r\n${json}\r\n0\r\n\r\n`],
    ["letters after the size", `ezz\r\n${json}\r\n0\r\n\r\n`],
    ["a size line ending in a bare LF", `e\n${json}\r\n0\r\n\r\n`],
    ["data not followed by CRLF", `e\r\n${json}XY\r\n`],
    ["data longer than its size", `5\r\n${json}\r\n0\r\n\r\n`],
    ["data shorter than its size", `10\r\n${json}\r\n0\r\n\r\n`],
    ["no last chunk", `e\r\n${json}\r\n`],
    ["a trailer field", `e\r\n${json}\r\n0\r\nX-Trailer: 1\r\n\r\n`],
    ["a line feed in a quoted extension", `e;a="x\ny"\r\n${json}\r\n0\r\n\r\n`],
    ["a chunk larger than the server takes", `10000001\r\n${json}`],
  ];
  for (const [what, body] of cases) {
    // A request right behind the body, and another once the answer is in.
    const got = await exchange(server.port, call(body) + behind("smuggled"), behind("after"));
    assert.ok(got.startsWith("HTTP/1.1 400"), `${what}: ${got}`);
    assert.equal(got.indexOf("HTTP/1.1", 1), -1, `${what}, a second answer: ${got}`);
  }
});
