// Starts a virtual X display (Xvfb on a free display number, chosen by Xvfb itself through
// -displayfd so that parallel runs never race for one) with openbox as its window manager, so
// that maximising and focus behave as on a desktop. Both are stopped by process id.
import { spawn, execFile } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { stopProcess, track } from "./procs.mjs";
import { scratchDir } from "./scratch.mjs";
import { sleep } from "./wait.mjs";

const run = promisify(execFile);

// Runs an X client against the display; resolves with its stdout.
export async function x11(display, cmd, args = [], { timeout = 10_000 } = {}) {
  const { stdout } = await run(cmd, args, { env: { ...process.env, DISPLAY: display }, timeout });
  return stdout;
}

// Resolves once the window manager has finished starting: it has written `ready` (the command
// given with --startup runs only then) and announces itself on the root window. Openbox
// announces itself while it is still starting, and a window mapped from then until its event
// loop runs can be left unmanaged: the map request waits unread until some other event reaches
// the window manager.
async function waitForWindowManager(display, wm, ready, deadline) {
  let announced = "";
  for (;;) {
    try {
      announced = await x11(display, "xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], {
        timeout: 2000,
      });
    } catch (e) {
      announced = String(e.message);
    }
    const started = existsSync(ready);
    if (started && /window id #/.test(announced)) return;
    const gone = wm.exitCode !== null || wm.signalCode !== null;
    if (gone || Date.now() > deadline) {
      throw new Error(
        `openbox did not start on ${display}: ${gone ? `it exited (${wm.exitCode ?? wm.signalCode})` : "still running"}, ` +
          `start finished: ${started ? "yes" : "no"}; ${announced.trim()}`
      );
    }
    await sleep(25);
  }
}

// Returns { display, pid, wmPid, env, stop }. env is process.env with DISPLAY set, for spawning
// the program under test. size is "WIDTHxHEIGHTxDEPTH".
export async function startXvfb({
  size = "1280x800x24",
  windowManager = true,
  timeout = 15_000,
} = {}) {
  const deadline = Date.now() + timeout;
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
    {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    }
  );
  track(xvfb);
  let stderr = "";
  xvfb.stderr.on("data", (d) => (stderr += d));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(
      () => reject(new Error(`Xvfb did not report its display: ${stderr}`)),
      timeout
    );
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    xvfb.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited (${code}): ${stderr}`));
    });
    xvfb.once("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
  }).catch(async (e) => {
    await stopProcess(xvfb);
    throw e;
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };

  let wm = null;
  // Where the window manager says that it has started.
  const folder = scratchDir("mirevel-wm-");
  const handle = {
    display,
    pid: xvfb.pid,
    wmPid: null,
    env,
    async stop() {
      if (wm) await stopProcess(wm);
      await stopProcess(xvfb);
      folder.remove();
    },
  };

  try {
    if (windowManager) {
      // The first key sent through the XTEST device (xdotool) moves the core keyboard over to
      // that device, and the window manager is told that the keyboard's mapping changed: openbox
      // then drops and takes again the grabs of all its key bindings, and a key that comes
      // meanwhile, such as the F4 of alt+F4 a few milliseconds after the alt, goes to the window
      // instead, which then never closes. One key sent before openbox runs makes that move while
      // no client is there to hear of it.
      await x11(display, "xdotool", ["key", "shift"]);
      const ready = path.join(folder.dir, "openbox-ready");
      wm = spawn("openbox", ["--sm-disable", "--startup", `touch '${ready}'`], {
        env,
        stdio: ["ignore", "ignore", "ignore"],
      });
      track(wm);
      handle.wmPid = wm.pid;
      await waitForWindowManager(display, wm, ready, deadline);
    }
  } catch (e) {
    await handle.stop();
    throw e;
  }
  return handle;
}
