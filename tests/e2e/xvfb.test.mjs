// The virtual display helper: a display with a window manager that X clients can use, and
// nothing left running after stop().
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startXvfb, x11 } from './lib/xvfb.mjs';

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test('Xvfb with openbox serves X clients and stops cleanly', async () => {
  const x = await startXvfb({ size: '1024x768x24' });
  let client;
  try {
    assert.match(x.display, /^:\d+$/);
    const root = await x11(x.display, 'xwininfo', ['-root']);
    assert.match(root, /Width: 1024/);
    assert.match(root, /Height: 768/);

    // A real client window shows up, managed by the window manager.
    client = spawn('xmessage', ['-name', 'mirevel-xvfb-check', 'hello'], { env: x.env, stdio: 'ignore' });
    let ids = '';
    // A deadline rather than a count: on a loaded machine the client can take seconds to map.
    for (const end = Date.now() + 20000; Date.now() < end && !ids.trim(); ) {
      try {
        ids = await x11(x.display, 'xdotool', ['search', '--onlyvisible', '--classname', 'mirevel-xvfb-check']);
      } catch {}
      if (!ids.trim()) await new Promise((r) => setTimeout(r, 25));
    }
    assert.ok(ids.trim(), 'xmessage window did not appear');
    const frame = await x11(x.display, 'xprop', ['-root', '_NET_CLIENT_LIST']);
    assert.match(frame, /window id #/, 'the window manager does not list the client');
  } finally {
    client?.kill('SIGTERM');
    await x.stop();
  }
  assert.equal(alive(x.pid), false, 'Xvfb still running');
  assert.equal(alive(x.wmPid), false, 'openbox still running');
});
