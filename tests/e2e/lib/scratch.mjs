// Scratch folders for the tests, the benchmarks and their helpers, as files::testing::ScratchDir
// is for the C++ tests: a new folder under the system's temporary folder, named from a prefix,
// that goes with all it holds once its user is done with it, however that ended.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

// The folders not removed yet. What is left when node exits goes then: a test that timed out,
// say, never reaches its own removal.
const made = new Set();
process.on("exit", () => {
  for (const dir of made) {
    try {
      rmSync(dir, { recursive: true, force: true });
    } catch {}
  }
});

// A new folder `prefix` + six random characters: { dir, remove }. remove() takes it away and may
// be called again. With `keep` it stays, for a look after the run.
export function scratchDir(prefix, { keep = false } = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  if (!keep) made.add(dir);
  return {
    dir,
    remove() {
      if (!made.delete(dir)) return;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A scratch folder for one test, removed once the test has ended, passed, failed or timed out,
// after its own `finally` blocks (it is an `after` hook of `t`, node:test's context); its path.
export function testScratchDir(t, prefix) {
  const scratch = scratchDir(prefix);
  t.after(scratch.remove);
  return scratch.dir;
}
