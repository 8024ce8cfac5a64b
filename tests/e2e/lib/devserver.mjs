// Starts the development server (backend/devserver) for a node test: a free loopback port and a
// data folder of its own, removed again by stop().
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { stopProcess, track } from "./procs.mjs";
import { scratchDir } from "./scratch.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export function devserverBinary() {
  const binaryDir = process.env.MIREVEL_BINARY_DIR || path.resolve(here, "../../../build/test");
  return path.join(binaryDir, "backend/devserver/mirevel-devserver");
}

// Resolves once the server has printed its address and token, with every printed line's
// `key value` pair (url, token, open), the port of url, the data folder, the process id, exited
// (resolves with { code, signal }) and stop(). stop() fails when the server, stopped by it, does
// not end with status 0: in the test build that is where LeakSanitizer reports a leak (its
// report is on the server's error output).
// env adds to this process's environment; onStderr, when given, receives the server's error
// output, which otherwise goes to this process's own.
export async function startDevserver({
  tempPrefix = "mirevel-devserver-",
  env = {},
  onStderr,
} = {}) {
  const data = scratchDir(tempPrefix);
  const dataHome = data.dir;
  const child = spawn(devserverBinary(), ["--port", "0"], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      ...env,
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, env.ASAN_OPTIONS].filter(Boolean).join(":"),
    },
    stdio: ["ignore", "pipe", onStderr ? "pipe" : "inherit"],
  });
  track(child);
  if (onStderr) child.stderr.on("data", onStderr);
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => resolve({ code, signal }))
  );
  const stop = async () => {
    const running = child.exitCode === null && child.signalCode === null;
    const ended = !running || (await stopProcess(child));
    data.remove();
    if (!ended) throw new Error("the development server did not end on SIGTERM, nor on SIGKILL");
    const outcome = running ? await exited : null;
    if (outcome && (outcome.code !== 0 || outcome.signal !== null))
      throw new Error(`the development server ended with ${JSON.stringify(outcome)} on SIGTERM`);
  };
  const printed = {};
  try {
    await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(
        () => reject(new Error("the development server printed no address")),
        20_000
      );
      child.once("exit", (code) => reject(new Error(`the development server exited with ${code}`)));
      child.stdout.on("data", (chunk) => {
        text += chunk;
        for (const line of text.split("\n")) {
          const [key, value] = line.split(" ");
          if (value) printed[key] = value;
        }
        if (printed.open) {
          clearTimeout(timer);
          resolve();
        }
      });
    });
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    ...printed,
    port: Number(new URL(printed.url).port),
    dataHome,
    pid: child.pid,
    exited,
    stop,
  };
}
