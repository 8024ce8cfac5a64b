// The real mirevel-app window brings its page back when the page's web process ends or stops
// answering: logged in to the seeded demo catalogue, with a call still under way in the back
// end, the window's WebKitWebProcess is killed. The window loads the page again by itself, the
// page restores the saved login, the call that was under way is answered into the request that
// the dead page left, nothing that was saved changes, and the app goes on until its window is
// closed. Once on each way into the app, fetch and script message. A page whose script never
// returns is ended by the window and comes back the same way.
//
// The driver's session ends with the web process ("session deleted because of page crash or
// hang"), so after the kill the test sees the page through the answer log only: a test script
// in the page reports each view it shows through a command.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import os from "node:os";
import path from "node:path";
import { startDesktopApp } from "./lib/desktop.mjs";
import { alive, childrenOf, waitGone } from "./lib/procs.mjs";
import { skipReason, startSeededDb } from "./lib/seeded.mjs";

const source = process.env.MIREVEL_SOURCE_DIR || path.resolve(".");
const skip = skipReason({ testHooks: true });

// Runs in every page the window loads: says which view it shows, and whose login, each time
// that changes.
const reportViews = `(function () {
  var said = null;
  setInterval(function () {
    var view = document.querySelector(".catalog-view") ? "catalog"
      : document.querySelector(".login-view") ? "login" : null;
    var user = document.querySelector(".profile-btn .username");
    var now = view && "shown " + view + " " + (user ? user.textContent.trim() : "-");
    if (!now || now === said || !window.__MIREVEL__) return;
    said = now;
    window.__MIREVEL__.invoke("greet", { name: now });
  }, 50);
})();
`;

let work;
let db;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(os.tmpdir(), "mirevel-web-process-"));
  writeFileSync(path.join(work, "report.js"), reportViews);
  writeFileSync(
    path.join(work, "blank.html"),
    "<!DOCTYPE html><html><body><p>blank</p></body></html>\n"
  );
  writeFileSync(
    path.join(work, "loaded.js"),
    'window.addEventListener("load", function () { window.__MIREVEL__.invoke("greet", { name: "loaded" }); });\n'
  );
  db = await startSeededDb(path.join(source, "demo/catalog.json"));
});

after(async () => {
  await db?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A loopback server that takes connections and never answers: a database call made to it stays
// under way until its connection's time runs out.
async function silentServer() {
  const sockets = new Set();
  let connected;
  const reached = new Promise((r) => (connected = r));
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => {});
    connected();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    port: server.address().port,
    reached,
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(r));
    },
  };
}

// Every file under `dir` with its bytes, to compare what was saved before and after.
function filesUnder(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out[path.relative(dir, p)] = readFileSync(p, "utf8");
    }
  };
  walk(dir);
  return out;
}

// The app's running WebKitWebProcess children.
const webProcesses = (pid) =>
  childrenOf(pid).filter((child) => {
    try {
      return (
        alive(child) && readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKitWebProces")
      );
    } catch {
      return false;
    }
  });

// Kills the window's web process, the app's only one; resolves with its pid once it is gone.
async function killWebProcess(app) {
  const [web, ...more] = webProcesses(app.pid);
  assert.ok(
    web && !more.length,
    `want one web process among the app's children: ${childrenOf(app.pid)}`
  );
  process.kill(web, "SIGKILL");
  assert.ok(await waitGone(web, 10_000), `web process ${web} did not end`);
  return web;
}

// Starts the app with `env`, runs `body` on it, closes its window; the app must have run on
// until then and ended on its own, with nothing reported by the sanitizers.
async function withApp(env, body) {
  const app = await startDesktopApp({ env, keep: true });
  let failure = null;
  try {
    await body(app);
  } catch (e) {
    failure = e;
  }
  await app.stop().catch(() => {});
  const output = readFileSync(app.outLog, "utf8");
  rmSync(app.work, { recursive: true, force: true });
  const tail = `the app's output ends:\n${output.slice(-4000)}`;
  if (failure) throw new Error(`${failure?.message ?? failure}\n${tail}`, { cause: failure });
  assert.equal(app.ended, "window", `the app did not run on until its window was closed; ${tail}`);
  assert.doesNotMatch(
    output,
    /Sanitizer|runtime error/,
    `the sanitizers reported a fault; ${tail}`
  );
}

// withApp on a blank page that says each time it has loaded; `body(app, loads)`, where
// `loads()` counts the loads so far.
function withBlankPage(body) {
  const env = {
    MIREVEL_TEST_PAGE: path.join(work, "blank.html"),
    MIREVEL_TEST_SCRIPT: path.join(work, "loaded.js"),
  };
  return withApp(env, (app) =>
    body(app, () => app.ipcLines().filter((l) => / greet ok "Hello, loaded!/.test(l)).length)
  );
}

async function killedAndBack(ipc) {
  const env = { MIREVEL_MONGODB_URI: db.uri, MIREVEL_TEST_SCRIPT: path.join(work, "report.js") };
  if (ipc === "message") env.MIREVEL_TEST_IPC = "message";
  const silent = await silentServer();
  try {
    await withApp(env, async (app) => {
      await app.waitFor(".login-view .login-form", { timeout: 120_000 });
      await app.type("#username", "demo");
      await app.type("#password", "demo-reader");
      await app.click(".login-submit-btn");
      await app.waitFor(".catalog-view .profile-btn .username", { timeout: 60_000 });
      await app.waitFor(() => app.ipcLines().some((l) => / save_user_session ok/.test(l)));
      const saved = filesUnder(app.dataHome);
      assert.ok(
        Object.keys(saved).some((f) => f.endsWith("store.json")),
        `no saved login: ${Object.keys(saved)}`
      );

      // A call that stays under way in the back end: its database never answers.
      const slow = `mongodb://127.0.0.1:${silent.port}/?connectTimeoutMS=3000&serverSelectionTimeoutMS=3000`;
      await app.evaluate((uri) => {
        window.__MIREVEL__.invoke("fetch_online_novels", { mongoUri: uri }).catch(() => {});
      }, slow);
      await silent.reached;

      const mark = app.ipcLines().length;
      const killed = await killWebProcess(app);
      const since = () => app.ipcLines().slice(mark);
      const has = (pattern) => since().some((l) => pattern.test(l));
      await app
        .waitFor(() => has(/ greet ok "Hello, shown catalog demo!/), { timeout: 60_000 })
        .catch((e) =>
          assert.fail(
            `the page did not come back logged in (${e.message}); answers since the kill:\n${since().join("\n")}`
          )
        );
      assert.ok(
        has(new RegExp(`^${ipc} load_saved_user ok .*"demo"`)),
        `the saved login was not read again:\n${since().join("\n")}`
      );
      await app
        .waitFor(() => has(new RegExp(`^${ipc} fetch_online_novels error `)), { timeout: 30_000 })
        .catch(() => assert.fail(`the call under way was never answered:\n${since().join("\n")}`));
      const now = webProcesses(app.pid);
      assert.ok(
        now.length === 1 && now[0] !== killed,
        `the app's web processes now: ${now} (killed ${killed})`
      );
      assert.deepEqual(filesUnder(app.dataHome), saved, "what was saved changed");
    });
  } finally {
    await silent.close();
  }
}

describe("the page comes back after its web process is killed", { concurrency: true }, () => {
  for (const ipc of ["fetch", "message"])
    test(`on the ${ipc} way in`, { skip, timeout: 300_000 }, () => killedAndBack(ipc));

  // A page whose script never returns: the window ends its web process once it has not
  // answered for a while, and the page comes back as after a crash.
  test("a page that stops answering is ended and loaded again", {
    skip,
    timeout: 300_000,
  }, async () => {
    await withBlankPage(async (app, loads) => {
      await app
        .waitFor(() => loads() >= 1, { timeout: 60_000 })
        .catch(() => assert.fail(`the page never loaded; answers:\n${app.ipcLines().join("\n")}`));
      const [stuck] = webProcesses(app.pid);
      // The page stops answering once this call has had its answer; the reader then presses a
      // key now and then, as one would in a window that does not respond, and WebKit notes
      // that the page does not take it.
      await app.evaluate("setTimeout(() => { for (;;) {} }, 200); return 1;");
      const output = () => readFileSync(app.outLog, "utf8");
      await app
        .waitFor(
          async () => {
            if (loads() >= 2) return true;
            await app.pressKey("space").catch(() => {});
            return false;
          },
          { timeout: 90_000, interval: 1000 }
        )
        .catch(() =>
          assert.fail(`the page did not come back; its output ends:\n${output().slice(-2000)}`)
        );
      assert.match(output(), /has not answered for \d+ seconds; the window ends it/);
      assert.ok(
        await waitGone(stuck, 10_000),
        `the web process that stopped answering, ${stuck}, still runs`
      );
      const now = webProcesses(app.pid);
      assert.equal(now.length, 1, `the app's web processes now: ${now}`);
    });
  });

  // The window's policy: the page comes back after the first end at once, then after 2 and 8
  // seconds while each load lives less than half a minute; one more end and it stays down.
  test("a page that ends soon after each load is loaded three times more, then stays down", {
    skip,
    timeout: 300_000,
  }, async () => {
    await withBlankPage(async (app, loads) => {
      for (let n = 1; n <= 4; n++) {
        await app
          .waitFor(() => loads() >= n, { timeout: 60_000 })
          .catch(() => assert.fail(`load ${n} never came; answers:\n${app.ipcLines().join("\n")}`));
        await killWebProcess(app);
      }
      const output = () => readFileSync(app.outLog, "utf8");
      await app
        .waitFor(() => output().includes("the window no longer loads it"), { timeout: 60_000 })
        .catch(() =>
          assert.fail(`the window did not give up; its output ends:\n${output().slice(-2000)}`)
        );
      assert.equal(loads(), 4, "the first load and three more");
      assert.deepEqual(webProcesses(app.pid), [], "a web process runs for a page that stays down");
    });
  });
});
