// The test libraries' processes and scratch folders: stopProcess ends a process that SIGTERM
// ends, and one that ignores SIGTERM, whether it is a child of ours or known by its id only; and
// what a test started and left, its processes and its scratch folders, goes when node exits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { alive, stopProcess, waitGone } from "./lib/procs.mjs";

const lib = (name) => fileURLToPath(new URL(`./lib/${name}`, import.meta.url));

// `sleep 60`, SIGTERM ignored or not, in a shell of ours: as the shell itself (exec), or in the
// background, so that the sleep is not our child. Resolves once the shell has printed the
// sleep's id, when SIGTERM is ignored if it is to be.
async function sleeper(ignoreTerm, by) {
  const trap = ignoreTerm ? "trap '' TERM; " : "";
  const line = by === "child" ? `${trap}echo $$; exec sleep 60` : `${trap}sleep 60 & echo $!; wait`;
  const shell = spawn("sh", ["-c", line], { stdio: ["ignore", "pipe", "inherit"] });
  const pid = await new Promise((resolve, reject) => {
    shell.stdout.once("data", (d) => resolve(Number(String(d).trim())));
    shell.once("exit", (code) => reject(new Error(`the shell ended (${code}) before it printed`)));
  });
  return { shell, pid };
}

const cases = [
  { what: "a child that SIGTERM ends", ignoreTerm: false, by: "child", signal: "SIGTERM" },
  { what: "a child that ignores SIGTERM", ignoreTerm: true, by: "child", signal: "SIGKILL" },
  { what: "a process known by its id", ignoreTerm: false, by: "id" },
  { what: "a process known by its id that ignores SIGTERM", ignoreTerm: true, by: "id" },
];

for (const c of cases) {
  test(`stopProcess ends ${c.what}`, { timeout: 60_000 }, async () => {
    const { shell, pid } = await sleeper(c.ignoreTerm, c.by);
    try {
      if (c.by === "child") {
        const exited = new Promise((r) =>
          shell.once("exit", (code, signal) => r({ code, signal }))
        );
        assert.equal(await stopProcess(shell), true, `stopProcess says ${pid} did not end`);
        assert.deepEqual(await exited, { code: null, signal: c.signal });
      } else {
        assert.equal(await stopProcess(pid), true, `stopProcess says ${pid} did not end`);
        assert.equal(alive(pid), false, `the sleep ${pid} still runs`);
      }
    } finally {
      await stopProcess(shell);
      await stopProcess(pid);
    }
  });
}

test("what a test left running and its scratch folders go when node exits", {
  timeout: 60_000,
}, async () => {
  // A node process that starts two processes, one of them deaf to SIGTERM, and makes a folder,
  // and ends without stopping or removing any of them; it prints their ids and the folder.
  const script = `
    import { spawn } from 'node:child_process';
    import { track } from ${JSON.stringify(lib("procs.mjs"))};
    import { scratchDir } from ${JSON.stringify(lib("scratch.mjs"))};
    const ids = ["exec sleep 60", "trap '' TERM; exec sleep 60"]
      .map((line) => track(spawn('sh', ['-c', line], { stdio: 'ignore' })).pid);
    console.log(JSON.stringify({ ids, dir: scratchDir('mirevel-procs-test-').dir }));
    process.exit(0);
  `;
  const { stdout } = await promisify(execFile)(process.execPath, [
    "--input-type=module",
    "-e",
    script,
  ]);
  const { ids, dir } = JSON.parse(stdout);
  try {
    for (const pid of ids)
      assert.equal(await waitGone(pid, 5000), true, `${pid} still runs after its node ended`);
    assert.equal(existsSync(dir), false, `${dir} is still there after its node ended`);
  } finally {
    for (const pid of ids) await stopProcess(pid);
  }
});
