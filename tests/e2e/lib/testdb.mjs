// Starts the test database server (tests/db, built by scripts/setup) for a node test: a fresh
// FerretDB on a free loopback port with a temporary data folder. Stopped by process id; it also
// stops by itself when this process ends, since it watches the pipe on its stdin.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { stopProcess, track } from "./procs.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export function testdbBinary() {
  if (process.env.MIREVEL_TESTDB) return process.env.MIREVEL_TESTDB;
  const source = process.env.MIREVEL_SOURCE_DIR || path.resolve(here, "../../..");
  return path.join(source, ".cache/testdb/mirevel-testdb");
}

// Returns { uri, pid, stop }. uri carries a short serverSelectionTimeoutMS, e.g.
// "mongodb://127.0.0.1:40123/?serverSelectionTimeoutMS=2000".
export async function startTestDb({ timeout = 60_000 } = {}) {
  const binary = testdbBinary();
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new Error(`test database server ${binary} missing: run scripts/setup`);
  }
  const child = spawn(binary, ["-listen", "127.0.0.1:0", "-log-level", "error"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  track(child);
  // By SIGTERM alone. The server also stops when its stdin closes, but it then gives SIGTERM back
  // its default action, and a SIGTERM that came after would end it before it removes its data
  // folder.
  const stop = () => stopProcess(child);
  try {
    const line = await new Promise((resolve, reject) => {
      let out = "";
      const timer = setTimeout(
        () => reject(new Error("test database server did not start")),
        timeout
      );
      child.stdout.on("data", (d) => {
        out += d;
        const nl = out.indexOf("\n");
        if (nl >= 0) {
          clearTimeout(timer);
          resolve(out.slice(0, nl).trim());
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`test database server exited (${code})`));
      });
      child.once("error", reject);
    });
    if (!line.startsWith("mongodb://")) throw new Error(`unexpected output: ${line}`);
    const uri = `${line + (line.includes("?") ? "&" : "?")}serverSelectionTimeoutMS=2000`;
    return { uri, pid: child.pid, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
