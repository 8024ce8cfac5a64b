// The test database server as node tests start it: reachable on loopback, gone after stop().
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startTestDb } from './lib/testdb.mjs';

test('test database server starts on loopback and stops by process id', async () => {
  const db = await startTestDb();
  let port;
  try {
    const m = db.uri.match(/^mongodb:\/\/127\.0\.0\.1:(\d+)\/\?serverSelectionTimeoutMS=2000$/);
    assert.ok(m, db.uri);
    port = Number(m[1]);
    await new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1', () => {
        s.destroy();
        resolve();
      });
      s.once('error', reject);
    });
  } finally {
    await db.stop();
  }
  assert.throws(() => process.kill(db.pid, 0), { code: 'ESRCH' });
  await assert.rejects(
    new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1', () => {
        s.destroy();
        resolve();
      });
      s.once('error', reject);
    }),
  );
});
