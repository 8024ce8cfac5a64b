// The fresh-Debian check's own steps that can run without making a Debian root: which of
// reader's processes it finds and stops. They are those of reader's uid that run in the check's
// root, by their own root or an ancestor's; a process of the host that has taken the same uid
// meanwhile is never among them. Like the check, this needs root (chroot, setpriv).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { childrenOf, stopProcess, track } from "./lib/procs.mjs";
import { testScratchDir } from "./lib/scratch.mjs";
import { sleep } from "./lib/wait.mjs";

const repo =
  process.env.MIREVEL_SOURCE_DIR ||
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const script = path.join(repo, "scripts/check-fresh-debian");
const skip =
  (process.getuid() !== 0 && "needs root, as the check does") ||
  (!existsSync("/usr/bin/setpriv") && "setpriv is not installed");

// A line of bash with the script's functions sourced (the file runs the check only when it is
// run: $0 must not be the script); what it prints.
function sourced(line) {
  return execFileSync("bash", ["-c", `source "$1"; ${line}`, "bash", script], { encoding: "utf8" });
}

// `dir` as a root that can run sleep, sh and chroot: the programs and their libraries.
function makeRoot(dir) {
  execFileSync("bash", [
    "-c",
    `set -euo pipefail
    mkdir -p "$1"
    chmod 0755 "$1"
    for program in /usr/bin/sleep /usr/bin/sh /usr/sbin/chroot; do
      for f in "$program" $(ldd "$program" | grep -o '/[^ ]*'); do cp -L --parents "$f" "$1"; done
    done`,
    "bash",
    dir,
  ]);
}

const exited = (child) =>
  child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve({ code: child.exitCode, signal: child.signalCode })
    : new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

test("the check finds and stops reader's processes in its root, never a host process of the same uid", {
  skip,
}, async (t) => {
  const uid = Number(sourced("free_uid"));
  assert.ok(uid >= 1000, `free_uid gave ${uid}`);
  const root = testScratchDir(t, "mirevel-fresh-root-");
  const children = [];
  const start = (command, args) => {
    const child = spawn(command, args, { stdio: "ignore" });
    track(child);
    children.push(child);
    return child;
  };
  try {
    makeRoot(root);
    makeRoot(path.join(root, "inner"));
    const ids = `${uid}:${uid}`;
    // The host's: a process that took the uid after the check chose it.
    const host = start("setpriv", [
      `--reuid=${uid}`,
      `--regid=${uid}`,
      "--clear-groups",
      "sleep",
      "600",
    ]);
    // reader's in the root, and one that a sandbox in the root gave a root of its own (as bwrap
    // does the web view's processes): its parent, not reader's, runs in the root.
    const inRoot = start("chroot", [`--userspec=${ids}`, root, "/usr/bin/sleep", "601"]);
    const sandbox = start("chroot", [
      root,
      "/usr/bin/sh",
      "-c",
      `chroot --userspec=${ids} /inner /usr/bin/sleep 602; :`,
    ]);
    // Each is reader's once it runs sleep (the sandboxed one is the child of the root's shell).
    const sleepsAs = (pid) => {
      try {
        return (
          readFileSync(`/proc/${pid}/status`, "utf8").match(/^Uid:\s+(\d+)/m)[1] === String(uid) &&
          readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("sleep")
        );
      } catch {
        return false;
      }
    };
    let sandboxed;
    const ready = () =>
      sandboxed.length === 1 && [host.pid, inRoot.pid, ...sandboxed].every(sleepsAs);
    for (let i = 0; i < 500; ++i) {
      if (i) await sleep(20);
      sandboxed = childrenOf(sandbox.pid);
      if (ready()) break;
    }
    const seen =
      `host ${host.pid}, in the root ${inRoot.pid}, sandboxed ${sandboxed}; sleeping as ${uid}: ` +
      [host.pid, inRoot.pid, ...sandboxed].filter(sleepsAs);
    assert.ok(ready(), seen);
    const byNumber = (pids) => pids.sort((a, b) => a - b);
    const listed = (line) => byNumber(sourced(line).split("\n").filter(Boolean).map(Number));
    assert.deepEqual(
      listed(`processes_in ${uid} "${root}"`),
      byNumber([inRoot.pid, sandboxed[0]]),
      seen
    );
    assert.deepEqual(listed(`processes_in ${uid} "${root}/inner/usr"`), [], seen);

    sourced(`stop_processes_in ${uid} "${root}"`);
    assert.deepEqual(await exited(inRoot), { code: null, signal: "SIGKILL" });
    // The sandbox's parent goes on to its end once its child is stopped.
    assert.deepEqual(await exited(sandbox), { code: 0, signal: null });
    assert.deepEqual(listed(`processes_in ${uid} "${root}"`), []);
    // The host's process ends only now, by the signal sent here: had the check stopped it, it
    // would have ended by SIGKILL.
    host.kill("SIGTERM");
    assert.deepEqual(
      await exited(host),
      { code: null, signal: "SIGTERM" },
      `the host's process ${host.pid}`
    );
  } finally {
    for (const child of children) await stopProcess(child);
  }
});
