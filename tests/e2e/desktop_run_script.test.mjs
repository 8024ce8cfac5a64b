// scripts/run as a person starts it, on a display of its own: it builds what is missing (nothing,
// after scripts/test has built the release build), starts the demo database and opens the
// window. However the app ends, closed through the window manager or by SIGINT or SIGTERM to the
// script alone, nothing the script started is left running, the script ends with the app's
// status, and the demo database's log holds nothing. With MIREVEL_MONGODB_URI set the script
// becomes the app, so a signal to it reaches the app.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startTestDb } from "./lib/testdb.mjs";
import { startXvfb, x11 } from "./lib/xvfb.mjs";
import { alive, descendantsOf, openFiles, stopProcess, track, waitGone } from "./lib/procs.mjs";
import { scratchDir } from "./lib/scratch.mjs";
import { sleep, until } from "./lib/wait.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = process.env.MIREVEL_SOURCE_DIR || path.resolve(here, "../..");

// The processes that have `file` open.
function holding(file) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => openFiles(pid).includes(file))
    .map(Number);
}

// Whether the lock on `file` can be taken. The kernel may let go of the lock of a process that
// has ended a moment later than the process itself: a few tries are allowed.
function lockFree(file) {
  const free = () => spawnSync("flock", ["-n", file, "true"]).status === 0;
  return until(free, { timeout: 10_000, interval: 20 });
}

const described = (pids) =>
  pids
    .map((pid) => {
      try {
        return `${pid} ${readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ").trim()}`;
      } catch {
        return `${pid} (gone)`;
      }
    })
    .join("\n");

// One run of scripts/run under its own display and data folders, ended by `end`: 'window'
// (Alt+F4 through openbox) or a signal name sent to the script's process only.
async function runScript({ end, env = {}, firstWindowMs }) {
  const x = await startXvfb({ size: "1600x1000x24" });
  const scratch = scratchDir("mirevel-run-script-");
  const work = scratch.dir;
  const dirs = { XDG_DATA_HOME: "data", XDG_CONFIG_HOME: "config", XDG_CACHE_HOME: "cache" };
  for (const [k, d] of Object.entries(dirs)) {
    dirs[k] = path.join(work, d);
    mkdirSync(dirs[k]);
  }
  const script = spawn("bash", [path.join(source, "scripts/run")], {
    env: {
      ...x.env,
      ...dirs,
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      LIBGL_ALWAYS_SOFTWARE: "1",
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  track(script);
  let output = "";
  script.stdout.on("data", (d) => (output += d));
  script.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => script.once("exit", (code, signal) => r({ code, signal })));
  let started = [];
  let startedText = "";
  try {
    let windows = [];
    for (const deadline = Date.now() + firstWindowMs; !windows.length; await sleep(100)) {
      if (script.exitCode !== null || script.signalCode !== null || Date.now() > deadline)
        throw new Error(`no window of the app; the script said:\n${output.slice(-4000)}`);
      const found = await x11(x.display, "xdotool", [
        "search",
        "--onlyvisible",
        "--name",
        "^Mirevel App$",
      ]).catch(() => "");
      windows = found.split(/\s+/).filter(Boolean);
    }
    // The page and WebKit's helpers are up before the end, so that they are among what must go.
    await sleep(3000);
    started = descendantsOf(script.pid);
    startedText = described(started);
    if (end === "window") {
      await x11(x.display, "xdotool", [
        "windowactivate",
        "--sync",
        windows[0],
        "key",
        "--clearmodifiers",
        "alt+F4",
      ]);
    } else {
      process.kill(script.pid, end);
    }
    const result = await Promise.race([exited, sleep(30_000).then(() => null)]);
    const left = [];
    for (const pid of started) if (!(await waitGone(pid, 10_000))) left.push(pid);
    // What the demo database left in its folder, if it was started.
    const base = path.join(dirs.XDG_DATA_HOME, "com.farwhist.mirevel-demo-db");
    const lock = path.join(base, "lock");
    const locked = existsSync(base) && !(await lockFree(lock));
    const demo = existsSync(base) && {
      locked,
      holders: locked ? described(holding(lock)) : "",
      log: readFileSync(path.join(base, "server.log"), "utf8"),
    };
    return { result, startedText, leftText: described(left), output, demo };
  } finally {
    const below = [...descendantsOf(script.pid), ...started];
    await stopProcess(script);
    for (const pid of below) if (alive(pid)) await stopProcess(pid);
    await x.stop();
    scratch.remove();
  }
}

// The first run may have the release build to make.
let firstWindowMs = existsSync(path.join(source, "build/release/backend/mirevel-app"))
  ? 240_000
  : 900_000;

test("scripts/run stops the app and the demo database when the window closes or the script gets SIGINT or SIGTERM", {
  timeout: 1_500_000,
}, async () => {
  const cases = [
    { end: "window", code: 0 },
    { end: "SIGTERM", code: 143 },
    { end: "SIGINT", code: 130 },
  ];
  for (const c of cases) {
    const run = await runScript({ end: c.end, firstWindowMs });
    firstWindowMs = 240_000;
    const what = `ended by ${c.end}; the script said:\n${run.output.slice(-3000)}`;
    assert.deepEqual(
      run.result ?? "still running 30 s later",
      { code: c.code, signal: null },
      what
    );
    assert.equal(run.leftText, "", `still running after the script ended (${what})`);
    const names = run.startedText;
    assert.match(
      names,
      /mirevel-testdb/,
      `the database was not among the script's processes:\n${names}`
    );
    assert.match(names, /mirevel-app/, `the app was not among the script's processes:\n${names}`);
    // Nothing holds the demo database's lock any more, and its log has nothing to say.
    assert.ok(run.demo, `the demo database's folder was not made (${what})`);
    assert.equal(
      run.demo.locked,
      false,
      `the demo database's lock is still held, by:\n${run.demo.holders}\n(${what})`
    );
    assert.equal(
      run.demo.log.slice(0, 3000),
      "",
      `the demo database's log after a run ended by ${c.end}`
    );
  }
});

test("with MIREVEL_MONGODB_URI set, SIGTERM to scripts/run stops the app", {
  timeout: 600_000,
}, async () => {
  const db = await startTestDb();
  try {
    const run = await runScript({
      end: "SIGTERM",
      env: { MIREVEL_MONGODB_URI: db.uri },
      firstWindowMs,
    });
    const what = `the script said:\n${run.output.slice(-3000)}`;
    assert.deepEqual(
      run.result ?? "still running 30 s later",
      { code: null, signal: "SIGTERM" },
      what
    );
    assert.equal(run.leftText, "", `still running after the script ended (${what})`);
    assert.equal(run.demo, false, "the demo database was started although a database was given");
  } finally {
    await db.stop();
  }
});
