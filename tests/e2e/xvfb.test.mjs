// The virtual display helper: a display with a window manager that manages a client window the
// moment the helper returns, and nothing left running after stop(). Started several times in a
// row, since the window manager once left a window mapped early in its start unmanaged now and
// then.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { alive } from "./lib/procs.mjs";
import { sleep } from "./lib/wait.mjs";
import { startXvfb, x11 } from "./lib/xvfb.mjs";

// Whatever the display shows of the client, for a failure message.
async function seen(x, client) {
  const ask = async (args) => {
    try {
      return (await x11(x.display, args[0], args.slice(1))).trim() || "(nothing)";
    } catch (e) {
      return `(${args[0]} failed: ${e.message.trim()})`;
    }
  };
  return (
    `xmessage ${client.exitCode === null && client.signalCode === null ? "running" : `exited (${client.exitCode ?? client.signalCode})`}; ` +
    `its windows, mapped or not: ${await ask(["xdotool", "search", "--classname", "mirevel-xvfb-check"])}; ` +
    `${await ask(["xprop", "-root", "_NET_CLIENT_LIST"])}; openbox ${alive(x.wmPid) ? "running" : "gone"}`
  );
}

test("Xvfb with openbox manages a client at once and stops cleanly", async () => {
  for (let start = 1; start <= 8; start++) {
    const x = await startXvfb({ size: "1024x768x24" });
    let client;
    try {
      // A real client window, mapped at once, shows up managed by the window manager.
      client = spawn("xmessage", ["-name", "mirevel-xvfb-check", "hello"], {
        env: x.env,
        stdio: "ignore",
      });
      assert.match(x.display, /^:\d+$/);
      const root = await x11(x.display, "xwininfo", ["-root"]);
      assert.match(root, /Width: 1024/);
      assert.match(root, /Height: 768/);
      let ids = "";
      // A deadline rather than a count: on a loaded machine the client can take seconds to map.
      for (const end = Date.now() + 20000; Date.now() < end && !ids.trim(); ) {
        try {
          ids = await x11(x.display, "xdotool", [
            "search",
            "--onlyvisible",
            "--classname",
            "mirevel-xvfb-check",
          ]);
        } catch {}
        if (!ids.trim()) await sleep(25);
      }
      assert.ok(
        ids.trim(),
        `start ${start}: the xmessage window did not appear: ${await seen(x, client)}`
      );
      const frame = await x11(x.display, "xprop", ["-root", "_NET_CLIENT_LIST"]);
      assert.match(
        frame,
        /window id #/,
        `start ${start}: the window manager does not list the client: ${frame.trim()}`
      );
    } finally {
      client?.kill("SIGTERM");
      await x.stop();
    }
    assert.equal(alive(x.pid), false, `start ${start}: Xvfb still running`);
    assert.equal(alive(x.wmPid), false, `start ${start}: openbox still running`);
  }
});
