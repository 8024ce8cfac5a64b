// Processes seen through /proc, for helpers that manage processes that are not their own
// children (the app is WebKitWebDriver's child; WebKit's helpers are the app's).
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { until } from './wait.mjs';

// Processes still running, killed when node exits even if a caller forgets to stop them: callers
// add what they start and delete what they have stopped.
export const live = new Set();
process.on('exit', () => {
  for (const pid of live) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
});

// The fields of /proc/<pid>/stat after the command name, or null once the process is gone.
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// True while the process exists and is not a zombie.
export function alive(pid) {
  const fields = statFields(pid);
  return fields !== null && fields[0] !== 'Z';
}

// Whether the process has ended within `ms` (a zombie counts as ended).
export const waitGone = (pid, ms) => until(() => !alive(pid), { timeout: ms });

// SIGTERM, then SIGKILL if the process is still there after five seconds.
export async function stopPid(pid) {
  if (!pid || !alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  if (!(await waitGone(pid, 5000))) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
    await waitGone(pid, 5000);
  }
}

// What each thread of a process is doing, for a failure message: its name, its state and the
// kernel function it waits in ("futex_wait_queue" for a lock, "do_sys_poll" for a main loop),
// counted as "name state wait ×n"; empty once the process is gone.
export function threadsOf(pid) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return '';
  }
  const seen = new Map();
  for (const tid of tasks) {
    const read = (f) => {
      try {
        return readFileSync(`/proc/${pid}/task/${tid}/${f}`, 'utf8').trim();
      } catch {
        return '?';
      }
    };
    const line = `${read('comm')} ${statFields(`${pid}/task/${tid}`)?.[0] ?? '?'} ${read('wchan') || '-'}`;
    seen.set(line, (seen.get(line) ?? 0) + 1);
  }
  return [...seen].map(([line, n]) => (n > 1 ? `${line} ×${n}` : line)).join(', ');
}

export function childrenOf(pid) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && Number(statFields(name)?.[1]) === pid)
    .map(Number);
}

// The inodes of the sockets whose own end is a TCP port of this host, IPv4 or IPv6: those that
// listen on it, or every one that holds it (listening, connected, bound), those that the kernel
// alone still keeps (closed, waiting out the connection) left out.
function sockets(port, { listening }) {
  const hex = ':' + port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      // sl, local address:port, remote address:port, state (0A: listening), ..., inode
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[1].endsWith(hex) && f[9] !== '0' && (!listening || f[3] === '0A'))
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
