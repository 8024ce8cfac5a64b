// The desktop tests' launch when another process takes the port that WebKitWebDriver gave the
// app for its automation connection, as a test running beside them may: the app then cannot
// listen for the driver, and the launch starts over with a new driver and port instead of
// waiting for a connection that never comes or failing on a stranger's answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { appBinary, startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { stopProcess, track } from "./lib/procs.mjs";
import { testScratchDir } from "./lib/scratch.mjs";
import { until } from "./lib/wait.mjs";

// Stands in for the app in the driver's capabilities. The first time, it writes the port the
// driver gave it and waits until the test has taken that port; then (and every later time) it
// becomes the app.
function standIn(dir) {
  const file = path.join(dir, "app.sh");
  writeFileSync(
    file,
    `#!/bin/sh
if [ ! -e '${dir}/port' ]; then
  echo "\${WEBKIT_INSPECTOR_SERVER##*:}" > '${dir}/port.tmp' && mv '${dir}/port.tmp' '${dir}/port'
  n=0
  while [ ! -e '${dir}/taken' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
fi
exec '${appBinary()}' "$@"
`
  );
  chmodSync(file, 0o755);
  return file;
}

// A listener on `port` (0: one the system picks); `onConnection` is given each connection.
// Resolves with the port and a closer, which ends the connections still open too.
async function listenOn(port, onConnection) {
  const connections = new Set();
  const server = createServer((c) => {
    connections.add(c);
    c.on("close", () => connections.delete(c));
    onConnection(c);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const close = async () => {
    const closed = new Promise((r) => server.close(r));
    for (const c of connections) c.destroy();
    await closed;
  };
  return { port: server.address().port, close };
}

// The port as the local end of a client's connection, which, unlike node's own sockets, is
// bound without address reuse, as a connection that the system gave the port is: nothing
// else can listen there while it lasts.
async function connectionFrom(port) {
  const server = await listenOn(0, () => {});
  const script = `
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", ${port}))
s.connect(("127.0.0.1", ${server.port}))
print("ready", flush=True)
sys.stdin.read()
`;
  const child = spawn("python3", ["-c", script], { stdio: ["pipe", "pipe", "inherit"] });
  track(child);
  const close = async () => {
    child.stdin.end();
    await stopProcess(child);
    await server.close();
  };
  try {
    await new Promise((resolve, reject) => {
      child.stdout.on("data", (d) => String(d).includes("ready") && resolve());
      child.once("exit", (code) => reject(new Error(`the connection's holder ended (${code})`)));
    });
  } catch (e) {
    await close();
    throw e;
  }
  return close;
}

// How another process holds the port, and what the driver meets there.
const holders = [
  // The driver's connections are refused for as long as the app runs.
  ["the local end of a connection", connectionFrom],
  // The driver connects, and its greeting is never answered.
  ["a listener that never answers", async (port) => (await listenOn(port, () => {})).close],
  // The driver connects, and the connection is closed at once: the session fails.
  [
    "a listener that closes each connection",
    async (port) => (await listenOn(port, (c) => c.destroy())).close,
  ],
];

for (const [how, hold] of holders) {
  test(`a launch whose automation port is held by ${how} starts over`, {
    timeout: 300_000,
    skip: withoutTestHooks(),
  }, async (t) => {
    const dir = testScratchDir(t, "mirevel-automation-port-");
    let release = null;
    // Takes the port as soon as the stand-in has written it, before the app can listen on it.
    const taker = (async () => {
      const wrote = () => existsSync(path.join(dir, "port"));
      if (!(await until(wrote, { timeout: 120_000, interval: 20 })))
        throw new Error("the stand-in never wrote its port");
      release = await hold(Number(readFileSync(path.join(dir, "port"), "utf8")));
    })().finally(() => writeFileSync(path.join(dir, "taken"), ""));
    let app;
    try {
      app = await startDesktopApp({ binary: standIn(dir), timeout: 240_000 });
      await taker;
      const port = Number(readFileSync(path.join(dir, "port"), "utf8"));
      const environ = readFileSync(`/proc/${app.pid}/environ`, "utf8").split("\0");
      assert.ok(
        !environ.includes(`WEBKIT_INSPECTOR_SERVER=127.0.0.1:${port}`),
        `the app driven is the one that was given the held port ${port}`
      );
      await app.waitFor(".login-view", { timeout: 120_000 });
      assert.equal(await app.text(".login-title"), "Вход в Mirevel");
    } finally {
      await app?.stop();
      await taker.catch(() => {});
      await release?.();
    }
  });
}
