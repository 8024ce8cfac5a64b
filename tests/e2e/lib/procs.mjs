// The processes that the tests start, and how they are stopped: one list of those to stop when
// node exits and one way to stop a process, for every helper and test. And processes seen
// through /proc, for helpers that manage processes that are not their own children (the app is
// WebKitWebDriver's child; WebKit's helpers are the app's). A process is only ever named by its
// id, never by its name.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { until } from "./wait.mjs";

// The processes the tests started and have not stopped yet, by id: each gets SIGKILL when node
// exits, even when a caller forgot to stop it, the last started first. A child process of ours
// leaves the list by itself when it ends, so that its id, which the system may then give to
// another process, is never signalled from here.
const started = new Set();
process.on("exit", () => {
  for (const pid of [...started].reverse()) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
});

const ended = (child) => child.exitCode !== null || child.signalCode !== null;

// Adds to the list a child process of ours (a ChildProcess) or the id of one that another
// process started for the tests (the driver's app); returns what it was given.
export function track(proc) {
  if (typeof proc === "number") {
    started.add(proc);
  } else if (proc.pid && !ended(proc)) {
    started.add(proc.pid);
    proc.once("exit", () => started.delete(proc.pid));
  }
  return proc;
}

// Takes a process off the list: it has ended, or is stopped by other means.
export function untrack(proc) {
  started.delete(typeof proc === "number" ? proc : proc.pid);
}

// Whether the child process has ended within `ms`, by its exit event.
function exitWithin(child, ms) {
  if (ended(child)) return Promise.resolve(true);
  return new Promise((resolve) => {
    const onExit = () => {
      clearTimeout(timer);
      resolve(true);
    };
    const timer = setTimeout(() => {
      child.off("exit", onExit);
      resolve(false);
    }, ms);
    child.once("exit", onExit);
  });
}

// How long a process that is stopped is given: after SIGTERM, to end on its own way out (in the
// test build the development server looks for leaks then, which takes seconds); after SIGKILL,
// for the kernel to take it down.
const TERM_WAIT_MS = 10_000;
const KILL_WAIT_MS = 5000;

// Stops a process of the tests, a ChildProcess or a process id, and takes it off the list:
// SIGTERM, then SIGKILL if it is still there after TERM_WAIT_MS. Resolves with whether it has
// ended (a child's status is then on it and its exit event has come).
export async function stopProcess(proc) {
  untrack(proc);
  const pid = typeof proc === "number" ? proc : proc.pid;
  const byId = typeof proc === "number";
  // Checked at once: no turn of the event loop comes between what the caller did last and the
  // SIGTERM.
  if (!pid || (byId ? !alive(pid) : ended(proc))) return true;
  const gone = byId ? (ms) => waitGone(pid, ms) : (ms) => exitWithin(proc, ms);
  for (const [signal, ms] of [
    ["SIGTERM", TERM_WAIT_MS],
    ["SIGKILL", KILL_WAIT_MS],
  ]) {
    try {
      process.kill(pid, signal);
    } catch {}
    if (await gone(ms)) return true;
  }
  return false;
}

// The fields of /proc/<pid>/stat after the command name, or null once the process is gone.
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  } catch {
    return null;
  }
}

// True while the process exists and is not a zombie.
export function alive(pid) {
  const fields = statFields(pid);
  return fields !== null && fields[0] !== "Z";
}

// Whether the process has ended within `ms` (a zombie counts as ended).
export const waitGone = (pid, ms) => until(() => !alive(pid), { timeout: ms });

// What each thread of a process is doing, for a failure message: its name, its state and the
// kernel function it waits in ("futex_wait_queue" for a lock, "do_sys_poll" for a main loop),
// counted as "name state wait ×n"; empty once the process is gone.
export function threadsOf(pid) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return "";
  }
  const seen = new Map();
  for (const tid of tasks) {
    const read = (f) => {
      try {
        return readFileSync(`/proc/${pid}/task/${tid}/${f}`, "utf8").trim();
      } catch {
        return "?";
      }
    };
    const line = `${read("comm")} ${statFields(`${pid}/task/${tid}`)?.[0] ?? "?"} ${read("wchan") || "-"}`;
    seen.set(line, (seen.get(line) ?? 0) + 1);
  }
  return [...seen].map(([line, n]) => (n > 1 ? `${line} ×${n}` : line)).join(", ");
}

export function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name) && Number(statFields(name)?.[1]) === pid)
    .map(Number);
}

// Every process below `pid` at this moment: its children, theirs, and so on.
export function descendantsOf(pid) {
  const out = [];
  for (let todo = [pid]; todo.length; ) {
    const kids = childrenOf(todo.pop());
    out.push(...kids);
    todo.push(...kids);
  }
  return out;
}

// The inodes of the sockets whose own end is a TCP port of this host, IPv4 or IPv6: those that
// listen on it, or every one that holds it (listening, connected, bound), those that the kernel
// alone still keeps (closed, waiting out the connection) left out.
function sockets(port, { listening }) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      // sl, local address:port, remote address:port, state (0A: listening), ..., inode
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[1].endsWith(hex) && f[9] !== "0" && (!listening || f[3] === "0A"))
        inodes.add(`socket:[${f[9]}]`);
    }
  }
  return inodes;
}

// What the process's open descriptors name: paths, or "socket:[inode]" and the like; empty once
// the process is gone.
export function openFiles(pid) {
  let fds;
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return [];
  }
  return fds.flatMap((fd) => {
    try {
      return [readlinkSync(`/proc/${pid}/fd/${fd}`)];
    } catch {
      return [];
    }
  });
}

// True when the process holds a socket that listens on the port: whoever answers there is it.
export function listensOn(pid, port) {
  const inodes = sockets(port, { listening: true });
  return inodes.size > 0 && openFiles(pid).some((f) => inodes.has(f));
}

// True when a socket that the process does not hold has the port as its own end, so that the
// process may not be able to listen there.
export function heldByOthers(pid, port) {
  const own = new Set(openFiles(pid));
  return [...sockets(port, { listening: false })].some((inode) => !own.has(inode));
}
