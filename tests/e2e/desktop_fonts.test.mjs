// The real window draws the UI's text in the font that its style sheets' stacks resolve to on the
// machine: a later family of a stack where one is installed (here "Cantarell": a copy of DejaVu
// Serif in the user's font folder, given that family name by the user's fontconfig file), the
// generic family's font where none is. The app cuts its web process's font lookups short with a
// fontconfig file of its own (in the user's cache folder); the fonts drawn are those the stack
// gives without it, and the app's own environment is what it was started with.
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDesktopApp, withoutTestHooks } from './lib/desktop.mjs';

const dejavu = '/usr/share/fonts/truetype/dejavu';

// The two stacks as the style sheets write them, and each without its first family: the web
// view's own walk from the second family on, which no rule of the app's file shortens to a font.
const stacks = {
  body: "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto', 'Oxygen', 'Ubuntu', 'Cantarell', sans-serif",
  root: 'Inter, Avenir, Helvetica, Arial, sans-serif',
};
const rest = (stack) => stack.slice(stack.indexOf(',') + 1).trim();

// Widths of one line of Latin and Cyrillic text at 40 px: in the body's own font (inherited, as
// the UI's text is), and in each font-family given.
function widths(families) {
  const line = 'Mirevel reads novels — Вход в каталог';
  const span = (family) => {
    const s = document.createElement('span');
    s.textContent = line;
    s.style.cssText = 'font-size:40px;white-space:nowrap;position:absolute;left:0;top:0;visibility:hidden';
    if (family) s.style.fontFamily = family;
    document.body.appendChild(s);
    const w = s.getBoundingClientRect().width;
    s.remove();
    return w;
  };
  const out = { inherited: span(null) };
  for (const [name, family] of Object.entries(families)) out[name] = span(family);
  return out;
}

// A user font folder with DejaVu Serif named "Cantarell", and the user fontconfig file that names
// it so; none of it for the machine without.
function userFonts(withCantarell) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'mirevel-fonts-'));
  const data = path.join(dir, 'data');
  const config = path.join(dir, 'config');
  mkdirSync(path.join(data, 'fonts'), { recursive: true });
  mkdirSync(path.join(config, 'fontconfig'), { recursive: true });
  if (withCantarell) {
    const copy = path.join(data, 'fonts', 'MirevelTestCantarell.ttf');
    copyFileSync(path.join(dejavu, 'DejaVuSerif.ttf'), copy);
    writeFileSync(path.join(config, 'fontconfig', 'fonts.conf'), `<?xml version="1.0"?>
<fontconfig>
  <match target="scan">
    <test name="file"><string>${copy}</string></test>
    <edit name="family" mode="assign_replace"><string>Cantarell</string></edit>
  </match>
</fontconfig>
`);
  }
  return { dir, data, config };
}

// Whether the machine itself has a font of one of a stack's named families (a desktop may have
// Cantarell, say): the generic family's font is then not what the stack resolves to.
function machineHasOneOf(stack) {
  const named = stack.split(',').map((f) => f.trim().replace(/^'|'$/g, '')).filter((f) => f !== 'sans-serif');
  const r = spawnSync('fc-list', [':', 'family'], { encoding: 'utf8' });
  const installed = new Set((r.stdout || '').split('\n').flatMap((l) => l.split(',')).map((f) => f.trim().toLowerCase()));
  return named.some((f) => installed.has(f.toLowerCase()));
}

const cases = [
  { what: 'with a font named Cantarell installed, the UI is drawn in it', cantarell: true },
  { what: 'with none of the stack\'s fonts installed, the UI is drawn in the generic family\'s font', cantarell: false },
];

for (const c of cases) {
  test(c.what, {
    timeout: 600_000,
    skip: withoutTestHooks() ||
      (!existsSync(path.join(dejavu, 'DejaVuSerif.ttf')) && 'needs fonts-dejavu-core'),
  }, async () => {
    const fonts = userFonts(c.cantarell);
    const app = await startDesktopApp({ dataHome: fonts.data, env: { XDG_CONFIG_HOME: fonts.config } });
    try {
      await app.waitFor('.login-view .login-form', { timeout: 120_000 });
      const w = await app.evaluate(widths, {
        body: stacks.body, bodyRest: rest(stacks.body), root: stacks.root, rootRest: rest(stacks.root),
        cantarell: 'Cantarell', dejavuSans: "'DejaVu Sans'", sansSerif: 'sans-serif',
      });
      const seen = JSON.stringify(w);
      // The UI's text, and each stack, in the font the walk without the app's rules finds.
      assert.equal(w.inherited, w.body, `the body's text is not in its stack's font: ${seen}`);
      assert.equal(w.body, w.bodyRest, `the body's stack resolves otherwise than its walk: ${seen}`);
      assert.equal(w.root, w.rootRest, `the root's stack resolves otherwise than its walk: ${seen}`);
      // ... which is the installed family, or the generic family's font.
      if (c.cantarell) {
        assert.equal(w.body, w.cantarell, `not drawn in Cantarell: ${seen}`);
        assert.notEqual(w.body, w.dejavuSans, `Cantarell and DejaVu Sans are not told apart: ${seen}`);
      } else if (!machineHasOneOf(stacks.body)) {
        assert.equal(w.body, w.sansSerif, `not drawn in the sans-serif font: ${seen}`);
      }

      // The web process reads the app's file; the app was started without the variable, and so
      // is anything it launches (unit-tested in the shell).
      const file = readFileSync(`/proc/${app.pid}/environ`, 'utf8').split('\0')
        .find((e) => e.startsWith('XDG_CACHE_HOME='))?.slice('XDG_CACHE_HOME='.length);
      const conf = path.join(file, 'com.farwhist.mirevel', 'web-process-fonts.conf');
      assert.ok(existsSync(conf), `no ${conf}`);
      const web = app.processes().filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
        } catch {
          return false;
        }
      });
      assert.ok(web.length > 0, `no web process among ${app.processes()}`);
      for (const pid of web) {
        const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
        assert.ok(env.includes(`FONTCONFIG_FILE=${conf}`), `web process ${pid}: ${env.filter((e) => e.startsWith('FONT'))}`);
      }
      // Its rule for the body's first family ends at the font the stack resolves to.
      const text = readFileSync(conf, 'utf8');
      if (c.cantarell) assert.match(text, /<string>-apple-system<\/string>\s*<string>Cantarell<\/string>\s*<\/edit>/, text);
    } finally {
      await app.stop();
      rmSync(fonts.dir, { recursive: true, force: true });
    }
  });
}
