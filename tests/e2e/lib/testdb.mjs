// Starts the test database server (tests/db, built by scripts/setup) for a node test: a fresh
// FerretDB on a free loopback port with a temporary data folder. Stopped by process id; it also
// stops by itself when this process ends, since it watches the pipe on its stdin.
import { spawn } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export function testdbBinary() {
  if (process.env.MIREVEL_TESTDB) return process.env.MIREVEL_TESTDB;
  const source = process.env.MIREVEL_SOURCE_DIR || path.resolve(here, '../../..');
  return path.join(source, '.cache/testdb/mirevel-testdb');
}

const live = new Set();
process.on('exit', () => {
  for (const c of live) {
    try {
      process.kill(c.pid, 'SIGKILL');
    } catch {}
  }
});

// Returns { uri, pid, stop }. uri carries a short serverSelectionTimeoutMS, e.g.
// "mongodb://127.0.0.1:40123/?serverSelectionTimeoutMS=2000".
export async function startTestDb({ timeout = 60_000 } = {}) {
  const binary = testdbBinary();
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new Error(`test database server ${binary} missing: run scripts/setup`);
  }
  const child = spawn(binary, ['-listen', '127.0.0.1:0', '-log-level', 'error'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  live.add(child);
  const stop = async () => {
    live.delete(child);
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.stdin.end();
    try {
      process.kill(child.pid, 'SIGTERM');
    } catch {}
    const timer = setTimeout(() => {
      try {
        process.kill(child.pid, 'SIGKILL');
      } catch {}
    }, 10_000);
    await exited;
    clearTimeout(timer);
  };
  try {
    const line = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('test database server did not start')), timeout);
      child.stdout.on('data', (d) => {
        out += d;
        const nl = out.indexOf('\n');
        if (nl >= 0) {
          clearTimeout(timer);
          resolve(out.slice(0, nl).trim());
        }
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`test database server exited (${code})`));
      });
      child.once('error', reject);
    });
    if (!line.startsWith('mongodb://')) throw new Error('unexpected output: ' + line);
    const uri = line + (line.includes('?') ? '&' : '?') + 'serverSelectionTimeoutMS=2000';
    return { uri, pid: child.pid, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
