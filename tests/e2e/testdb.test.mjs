// The test database server as node tests start it: reachable on loopback, gone after stop(),
// and so is its data folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import net from "node:net";
import { testScratchDir } from "./lib/scratch.mjs";
import { startTestDb } from "./lib/testdb.mjs";

test("test database server starts on loopback and stops by process id", async () => {
  const db = await startTestDb();
  let port;
  try {
    const m = db.uri.match(/^mongodb:\/\/127\.0\.0\.1:(\d+)\/\?serverSelectionTimeoutMS=2000$/);
    assert.ok(m, db.uri);
    port = Number(m[1]);
    await new Promise((resolve, reject) => {
      const s = net.connect(port, "127.0.0.1", () => {
        s.destroy();
        resolve();
      });
      s.once("error", reject);
    });
  } finally {
    await db.stop();
  }
  assert.throws(() => process.kill(db.pid, 0), { code: "ESRCH" });
  await assert.rejects(
    new Promise((resolve, reject) => {
      const s = net.connect(port, "127.0.0.1", () => {
        s.destroy();
        resolve();
      });
      s.once("error", reject);
    })
  );
});

test("stop() leaves nothing of the server's data behind", async (t) => {
  // The server makes its data folder in TMPDIR: here one of the test's own.
  const tmp = testScratchDir(t, "mirevel-testdb-tmp-");
  const saved = process.env.TMPDIR;
  process.env.TMPDIR = tmp;
  try {
    // Many times: a stop that races the server's own way out leaves its folder now and then.
    for (let run = 1; run <= 50; run++) {
      const db = await startTestDb();
      assert.notDeepEqual(readdirSync(tmp), [], `run ${run}: the server made no folder in ${tmp}`);
      await db.stop();
      assert.deepEqual(readdirSync(tmp), [], `run ${run}: left in ${tmp} after stop()`);
    }
  } finally {
    if (saved === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = saved;
  }
});
