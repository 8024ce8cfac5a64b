// A minimal browser harness for the UI module alone: serves the built module with a test page
// from 127.0.0.1 and gives the page a fake shell object whose command answers the test controls.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const repo = path.resolve(here, '../../..');

export function moduleDir() {
  const candidates = [process.env.MIREVEL_UI_DIR, path.join(repo, 'build/test/ui-wasm'),
    path.join(repo, 'build/wasm')].filter(Boolean);
  const found = candidates.find((d) => existsSync(path.join(d, 'mirevel_ui.wasm')));
  if (!found) throw new Error(`built UI module not found in ${candidates.join(', ')}`);
  return found;
}

// The fake shell: every call is recorded; answers are given by the test, either queued ahead
// per command (`auto`) or settled later for the oldest pending call of a command.
const fakeShell = `
  window.__calls = [];
  window.__pending = {};
  window.__auto = {};
  window.__logs = [];
  const log = console.log.bind(console);
  console.log = (...a) => { window.__logs.push(a.join(' ')); log(...a); };
  window.__MIREVEL__ = {
    invoke(cmd, args) {
      window.__calls.push({ cmd, args: args === undefined ? 'undefined' : args });
      return new Promise((resolve, reject) => {
        const q = window.__auto[cmd];
        const a = q && q.length ? q.shift() : null;
        if (a) { setTimeout(() => a.ok ? resolve(a.value) : reject(a.error), 0); return; }
        (window.__pending[cmd] ||= []).push({ resolve, reject });
      });
    },
  };
  window.__settle = (cmd, ok, v) => {
    const p = (window.__pending[cmd] || []).shift();
    if (!p) return false;
    ok ? p.resolve(v) : p.reject(v);
    return true;
  };
`;

const page = `<!doctype html><html><head><meta charset="utf-8"><title>Mirevel App</title>
<script>${fakeShell}</script></head><body><script src="/mirevel_ui.js"></script>
<script>MirevelUi();</script></body></html>`;

export async function startServer() {
  const dir = moduleDir();
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const types = { '.js': 'text/javascript', '.wasm': 'application/wasm' };
    if (url.pathname === '/' || url.pathname === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(page);
      return;
    }
    const name = path.basename(url.pathname);
    if (name === 'mirevel_ui.js' || name === 'mirevel_ui.wasm') {
      res.writeHead(200, { 'content-type': types[path.extname(name)] });
      res.end(await readFile(path.join(dir, name)));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export async function launch() {
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'mirevel-ui-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
    viewport: { width: 1280, height: 800 },
  });
  const { server, url } = await startServer();
  return {
    context,
    url,
    async close() {
      await context.close();
      server.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

// Test-side controls of the fake shell.
export function shell(page) {
  return {
    calls: () => page.evaluate(() => window.__calls),
    logs: () => page.evaluate(() => window.__logs),
    resolve: (cmd, value) => page.evaluate(([c, v]) => window.__settle(c, true, v), [cmd, value]),
    reject: (cmd, text) => page.evaluate(([c, v]) => window.__settle(c, false, v), [cmd, text]),
    pendingCount: (cmd) => page.evaluate((c) => (window.__pending[c] || []).length, cmd),
  };
}

export const shotsDir = path.join(repo, 'build', 'e2e-shots');
