// Drives the real mirevel-app window for desktop tests. The app runs under its own Xvfb with
// openbox (lib/xvfb.mjs) and is launched by WebKitWebDriver (Debian's webkit2gtk-driver), which
// automates the window's own web view; this file speaks the driver's W3C WebDriver protocol over
// HTTP. Clicks and key presses go through WebKit's automation into the page, screenshots come
// from the X display itself.
//
//   const app = await startDesktopApp({ env: { MIREVEL_TEST_PICKS: file } });
//   await app.waitFor('.login-view');
//   await app.type('#username', 'reader');
//   await app.click('.skip-login-btn');
//   await app.screenshot(path.join(dir, 'catalogue.png'));
//   await app.restart();  // same data folder, fresh process
//   await app.stop();     // app, driver and display, by process id
//
// Needs a build with MIREVEL_TEST_HOOKS (the app accepts "--automation" only there).
import { spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readFileSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startXvfb, x11 } from "./xvfb.mjs";
import {
  alive,
  childrenOf,
  heldByOthers,
  listensOn,
  stopProcess,
  threadsOf,
  track,
  untrack,
  waitGone,
} from "./procs.mjs";
import { scratchDir } from "./scratch.mjs";
import { sleep } from "./wait.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const WINDOW_TITLE = "^Mirevel App$";

const buildDir = () => process.env.MIREVEL_BINARY_DIR || path.resolve(here, "../../../build/test");

export function appBinary() {
  if (process.env.MIREVEL_APP) return process.env.MIREVEL_APP;
  return path.join(buildDir(), "backend/mirevel-app");
}

// Why a test of the window is skipped, or false: the app takes the driver only in builds with
// the test hooks.
export { withoutTestHooks } from "./build.mjs";

export function driverBinary() {
  return process.env.MIREVEL_WEBDRIVER || "/usr/bin/WebKitWebDriver";
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${value?.error || status}: ${value?.message || ""}`);
    this.code = value?.error;
  }
}

// A WebKitWebDriver process listening on a port of its own.
async function startDriver({ env, log, deadline }) {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const driver = spawn(driverBinary(), [`--port=${port}`, "--host=local"], {
      env,
      stdio: ["ignore", log, log],
    });
    track(driver);
    const base = `http://127.0.0.1:${port}`;
    let ready = false;
    while (!ready && Date.now() < deadline && driver.exitCode === null) {
      try {
        const r = await fetch(`${base}/status`, { signal: AbortSignal.timeout(2000) });
        // Another test's driver may have the port (the probe let go of it before this driver
        // could bind it): only this driver's answer counts.
        ready = (await r.json()).value?.ready === true && listensOn(driver.pid, port);
      } catch {}
      if (!ready) await sleep(25);
    }
    if (ready) return { driver, base };
    const seen =
      driver.exitCode !== null || driver.signalCode !== null
        ? `it ended (${driver.exitCode ?? driver.signalCode})`
        : "it did not answer";
    await stopDriver(driver);
    // Another process may have taken the port between the probe and the driver's bind: the
    // driver then ends, since it cannot listen.
    if (attempt >= 2 || Date.now() >= deadline)
      throw new Error(`WebKitWebDriver did not start on port ${port}: ${seen}`);
  }
}

// The driver, the app it started and anything else it started.
async function stopDriver(driver) {
  for (const pid of childrenOf(driver.pid)) await stopProcess(pid);
  await stopProcess(driver);
}

// The app the driver started: its child that was given "--automation".
function appOf(driver) {
  return childrenOf(driver.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").includes("--automation");
    } catch {
      return false;
    }
  });
}

// The port that the driver told the app to take for the automation connection, or null.
function inspectorPort(pid) {
  try {
    const vars = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
    const value = vars.find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="));
    return value ? Number(value.slice(value.lastIndexOf(":") + 1)) : null;
  } catch {
    return null;
  }
}

// What WebKit prints when the app cannot listen on the port the driver gave it.
const INSPECTOR_REFUSED = /Failed to start remote inspector server on [^\n]*/;

// One WebKitWebDriver process and the session it holds with one launch of the app. `logFile` is
// the file behind `log`; what was written to it during this launch is read back from it.
async function launch({ binary, env, log, logFile, timeout }) {
  const deadline = Date.now() + timeout;
  const output = (from) => {
    try {
      return readFileSync(logFile).subarray(from).toString("utf8");
    } catch {
      return "";
    }
  };
  for (let attempt = 0; ; attempt++) {
    const from = statSync(logFile).size;
    let driver;
    let base;
    try {
      ({ driver, base } = await startDriver({ env, log, deadline }));
    } catch (e) {
      const seen = output(from).slice(-4000);
      throw new Error(e.message + (seen ? `\n${seen}` : ""));
    }
    // A command of the session, answered within `ms` unless `signal` says otherwise.
    async function wd(method, route, body, ms = 60_000, signal = AbortSignal.timeout(ms)) {
      const r = await fetch(base + route, {
        method,
        headers: body ? { "content-type": "application/json; charset=utf-8" } : {},
        body: body ? JSON.stringify(body) : undefined,
        signal,
      });
      const json = await r.json().catch(() => ({}));
      if (!r.ok) throw new WebDriverError(r.status, json.value);
      return json.value;
    }
    // The driver picks the app's automation port as it picks its own (a port the system gave
    // it and it let go of), and tells the app in WEBKIT_INSPECTOR_SERVER. Another process may
    // take that port before the app listens on it, the more likely the more tests run side by
    // side: the app then runs without the automation server, and the driver waits for it for
    // ever, or talks to whoever listens there and fails. So while the session is being made,
    // the app's output is watched for WebKit's word that it could not listen; that, or a
    // failed session while another process holds the app's port, starts the launch over with
    // a new driver.
    // The wait for the session ends at the deadline, or when the watch below sees that line.
    const waiting = new AbortController();
    const timeout = AbortSignal.timeout(Math.max(1000, deadline - Date.now()));
    timeout.addEventListener("abort", () => waiting.abort(timeout.reason), { once: true });
    let refused = null;
    let appPid = null;
    const watch = (async () => {
      while (!waiting.signal.aborted) {
        appPid ||= appOf(driver) ?? null;
        const line = output(from).match(INSPECTOR_REFUSED)?.[0];
        if (line) {
          refused = line;
          waiting.abort();
          return;
        }
        await sleep(50);
      }
    })();
    let created;
    let failure;
    try {
      created = await wd(
        "POST",
        "/session",
        {
          capabilities: {
            alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
          },
        },
        undefined,
        waiting.signal
      );
    } catch (e) {
      failure = e;
    }
    waiting.abort();
    await watch;
    if (created) {
      appPid = appOf(driver) ?? null;
      if (appPid) track(appPid);
      return { driver, appPid, session: `/session/${created.sessionId}`, wd };
    }
    // What was seen, before the processes go: whether the app was there and listened.
    const port = appPid ? inspectorPort(appPid) : null;
    let app = "no app process was seen";
    if (appPid) {
      const listening = port && listensOn(appPid, port);
      const taken = port && !listening && heldByOthers(appPid, port);
      if (taken) refused ||= `another process holds port ${port}`;
      app =
        `the app (pid ${appPid}) was ${alive(appPid) ? "running" : "gone"}, ` +
        (port
          ? `${listening ? "" : "not "}listening on its automation port ${port}` +
            (taken ? ", which another process holds" : "")
          : "its automation port unknown");
      // An app that runs without listening and without saying why: where its threads wait.
      if (!listening && !refused && alive(appPid)) {
        app += `; its threads: ${threadsOf(appPid)}`;
        const children = childrenOf(appPid).map((pid) => `${pid} ${threadsOf(pid)}`);
        app += `; its children: ${children.length ? children.join("; ") : "none"}`;
      }
    }
    await stopDriver(driver);
    if (refused)
      process.stderr.write(`desktop: the app could not listen for the driver (${refused})\n`);
    if (refused && attempt < 2 && Date.now() < deadline) continue;
    const reason = refused
      ? `the app could not listen for the driver, ${attempt + 1} times: ${refused}`
      : (failure?.message ?? "the driver answered without a session");
    const seen = output(from).slice(-4000);
    throw new Error(
      `the app did not start under WebKitWebDriver: ${reason} (${app})${seen ? `\n${seen}` : ""}`
    );
  }
}

// Starts the app in a real window. `env` adds to the app's environment (test hooks, settings).
// `dataHome` is the XDG_DATA_HOME kept across restart(); a temporary one when not given (removed
// by stop() unless `keep` is set, with the app's other folders and logs; they go when the data
// folder is the caller's). Resolves once the driver holds the window.
export async function startDesktopApp({
  env = {},
  dataHome,
  binary = appBinary(),
  size = "1600x1000x24",
  timeout = 120_000,
  keep = false,
} = {}) {
  if (!existsSync(binary)) throw new Error(`mirevel-app not built: ${binary}`);
  const scratch = scratchDir("mirevel-desktop-", { keep: keep && !dataHome });
  const work = scratch.dir;
  const data = dataHome || path.join(work, "data");
  for (const d of [
    data,
    path.join(work, "home"),
    path.join(work, "config"),
    path.join(work, "cache"),
  ])
    mkdirSync(d, { recursive: true });
  const ipcLog = path.join(work, "ipc.log");
  const outLog = path.join(work, "app.log");
  writeFileSync(outLog, "");

  const x = await startXvfb({ size });
  const appEnv = {
    ...x.env,
    HOME: path.join(work, "home"),
    XDG_DATA_HOME: data,
    XDG_CONFIG_HOME: path.join(work, "config"),
    XDG_CACHE_HOME: path.join(work, "cache"),
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1",
    // The app is given a session bus that is not there, so that it reaches neither the bus of
    // whoever runs the tests nor one that GLib and libdbus would start: with no address they
    // fork to run dbus-launch, libdbus while GTK starts up, when the app's first threads may
    // still run. In the test builds the child runs the sanitizer's allocator, which does not
    // survive a fork while another thread holds its lock: the child then never gets to exec,
    // and the app waits for its answer for ever. The address fails at once, with no child, and
    // GTK and WebKit go on as they do wherever no session bus runs.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(work, "no-session-bus")}`,
    MIREVEL_TEST_IPC_LOG: ipcLog,
    ...env,
  };

  let current = null;
  // How the last launch ended: "window" (closed through the window manager, the app's own
  // exit path) or "signal" (it did not end in time and was killed).
  let ended = null;
  async function start() {
    // The driver and the app it starts write here; the descriptor is theirs once spawned.
    const fd = openSync(outLog, "a");
    try {
      current = await launch({ binary, env: appEnv, log: fd, logFile: outLog, timeout });
    } finally {
      closeSync(fd);
    }
  }

  const call = (method, route, body, ms) => {
    if (!current) throw new Error("the app is not running");
    return current.wd(method, current.session + route, body, ms);
  };
  const elements = async (css) =>
    (await call("POST", "/elements", { using: "css selector", value: css })).map((e) => e[ELEMENT]);
  const element = async (css) => {
    const [id] = await elements(css);
    if (!id) throw new Error(`no element matches ${css}`);
    return id;
  };

  async function windowId() {
    const search = ["search", "--onlyvisible", "--name", WINDOW_TITLE];
    const out = await x11(x.display, "xdotool", search).catch(() => "");
    return out.split(/\s+/).filter(Boolean);
  }

  // Presses `key` (as xdotool names it) in the window, as the user would: through the X server,
  // not the driver, so that it reaches the window whatever its page is doing.
  async function pressKey(key) {
    const [win] = await windowId();
    if (!win) throw new Error(`no window titled ${WINDOW_TITLE} to press ${key} in`);
    await x11(x.display, "xdotool", [
      "windowactivate",
      "--sync",
      win,
      "key",
      "--clearmodifiers",
      key,
    ]);
  }

  // Closes the window as a user would (through the window manager), so the app ends on its own
  // path and writes what it holds; falls back to signals if it does not end.
  async function close() {
    if (!current) return;
    const { driver, appPid } = current;
    current = null;
    // The app's WebKit helper processes end after it; they are waited for, and killed if not.
    const helpers = appPid ? childrenOf(appPid) : [];
    if (appPid && alive(appPid)) {
      await pressKey("alt+F4").catch(() => {});
      ended = "window";
      if (!(await waitGone(appPid, 30_000))) {
        ended = "signal";
        await stopProcess(appPid);
      }
    }
    if (appPid) untrack(appPid);
    for (const pid of helpers) if (!(await waitGone(pid, 5000))) await stopProcess(pid);
    await stopDriver(driver);
  }

  const app = {
    display: x.display,
    dataHome: data,
    ipcLog,
    outLog,
    work,
    get pid() {
      return current?.appPid ?? null;
    },
    get ended() {
      return ended;
    },
    get driverPid() {
      return current?.driver.pid ?? null;
    },
    // Every process this started for the current launch, for checks that none is left.
    processes() {
      const helpers = current?.appPid ? childrenOf(current.appPid) : [];
      return [current?.appPid, ...helpers, current?.driver.pid, x.pid, x.wmPid].filter(Boolean);
    },

    async find(css) {
      return element(css);
    },
    async findAll(css) {
      return elements(css);
    },
    async exists(css) {
      return (await elements(css)).length > 0;
    },
    async click(css) {
      await call("POST", `/element/${await element(css)}/click`, {});
    },
    async type(css, text) {
      await call("POST", `/element/${await element(css)}/value`, { text: String(text) });
    },
    // Clicks with the real pointer at a point of the view ({ x, y }, as the page measures it),
    // then moves the pointer off the window's controls.
    async clickAt({ x, y }) {
      await call("POST", "/actions", {
        actions: [
          {
            type: "pointer",
            id: "mouse",
            parameters: { pointerType: "mouse" },
            actions: [
              {
                type: "pointerMove",
                origin: "viewport",
                x: Math.round(x),
                y: Math.round(y),
                duration: 0,
              },
              { type: "pointerDown", button: 0 },
              { type: "pointerUp", button: 0 },
              { type: "pointerMove", origin: "viewport", x: 1, y: 400, duration: 0 },
            ],
          },
        ],
      });
      await call("DELETE", "/actions");
    },
    async clear(css) {
      await call("POST", `/element/${await element(css)}/clear`, {});
    },
    async text(css) {
      return call("GET", `/element/${await element(css)}/text`);
    },
    async texts(css) {
      const ids = await elements(css);
      return Promise.all(ids.map((id) => call("GET", `/element/${id}/text`)));
    },
    async property(css, name) {
      return call("GET", `/element/${await element(css)}/property/${encodeURIComponent(name)}`);
    },
    async attribute(css, name) {
      return call("GET", `/element/${await element(css)}/attribute/${encodeURIComponent(name)}`);
    },
    // Runs `script` (a function or the body of one) in the page with `args`; resolves with its
    // result. A returned promise is awaited.
    async evaluate(script, ...args) {
      const body =
        typeof script === "function"
          ? `return Promise.resolve((${script}).apply(null, arguments));`
          : script;
      return call("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
                 (async () => { ${body} }).apply(null, Array.from(arguments).slice(0, -1))
                   .then(done, (e) => done({ __error: String(e) }));`,
        args,
      }).then((v) => {
        if (v && typeof v === "object" && "__error" in v) throw new Error(v.__error);
        return v;
      });
    },
    // Waits for a CSS selector to match, or for `fn(app)` (run here, not in the page) to return
    // something truthy; resolves with the element id or the function's value.
    async waitFor(what, { timeout: ms = 30_000, interval = 50 } = {}) {
      const deadline = Date.now() + ms;
      let last;
      for (;;) {
        try {
          const value = typeof what === "function" ? await what(app) : (await elements(what))[0];
          if (value) return value;
        } catch (e) {
          last = e;
        }
        if (Date.now() > deadline) {
          const label = typeof what === "function" ? what.toString() : what;
          throw new Error(`timed out waiting for ${label}${last ? `: ${last.message}` : ""}`);
        }
        await sleep(interval);
      }
    },
    // Past the login view to the catalogue, as a reader who skips the login.
    async skipLogin() {
      await app.waitFor(".login-view .skip-login-btn", { timeout: 120_000 });
      await app.click(".skip-login-btn");
      await app.waitFor(".catalog-view", { timeout: 60_000 });
    },
    // The whole X screen as the user sees it, window frame included.
    async screenshot(file) {
      mkdirSync(path.dirname(file), { recursive: true });
      await x11(x.display, "import", ["-window", "root", file], { timeout: 30_000 });
      return file;
    },
    // The web view's own rendering, from the driver.
    async viewShot(file) {
      mkdirSync(path.dirname(file), { recursive: true });
      writeFileSync(file, Buffer.from(await call("GET", "/screenshot"), "base64"));
      return file;
    },
    // Any other WebDriver command of the session: webdriver('GET', '/title').
    async webdriver(method, route, body) {
      return call(method, route, body);
    },
    // X window ids of the visible windows titled "Mirevel App".
    windows: windowId,
    // Presses a key in the window through the X server.
    pressKey,
    // Lines of the answer log, "{path} {command} ok|error {body}".
    ipcLines() {
      try {
        return readFileSync(ipcLog, "utf8").split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
    // Closes the window and starts the app again on the same data folder and display.
    async restart() {
      await close();
      await start();
    },
    async stop() {
      try {
        await close();
      } finally {
        await x.stop();
        scratch.remove();
      }
    },
  };

  try {
    await start();
  } catch (e) {
    await x.stop();
    scratch.remove();
    throw e;
  }
  return app;
}
