// The real window draws the UI's text in the font that its style sheets' stacks resolve to on the
// machine: a later family of a stack where one is installed (here "Cantarell": a copy of DejaVu
// Serif in the user's font folder, given that family name by the user's fontconfig file), the
// generic family's font where none is. The app cuts its web process's font lookups short with a
// fontconfig file of its own (in the user's cache folder); the fonts drawn are those the stack
// gives without it, and the app's own environment is what it was started with.
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { testScratchDir } from "./lib/scratch.mjs";

const dejavu = "/usr/share/fonts/truetype/dejavu";

// The two stacks as the style sheets write them, and each without its first family: the web
// view's own walk from the second family on, which no rule of the app's file shortens to a font.
const stacks = {
  body: "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto', 'Oxygen', 'Ubuntu', 'Cantarell', sans-serif",
  root: "Inter, Avenir, Helvetica, Arial, sans-serif",
};
const rest = (stack) => stack.slice(stack.indexOf(",") + 1).trim();

// Widths of one line of Latin and Cyrillic text at 40 px: in the body's own font (inherited, as
// the UI's text is), and in each font-family given.
function widths(families) {
  const line = "Mirevel reads novels — Вход в каталог";
  const span = (family) => {
    const s = document.createElement("span");
    s.textContent = line;
    s.style.cssText =
      "font-size:40px;white-space:nowrap;position:absolute;left:0;top:0;visibility:hidden";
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
// it so; none of it for the machine without. In a scratch folder of the test `t`.
function userFonts(t, withCantarell) {
  const dir = testScratchDir(t, "mirevel-fonts-");
  const data = path.join(dir, "data");
  const config = path.join(dir, "config");
  mkdirSync(path.join(data, "fonts"), { recursive: true });
  mkdirSync(path.join(config, "fontconfig"), { recursive: true });
  if (withCantarell) {
    const copy = path.join(data, "fonts", "MirevelTestCantarell.ttf");
    copyFileSync(path.join(dejavu, "DejaVuSerif.ttf"), copy);
    writeFileSync(
      path.join(config, "fontconfig", "fonts.conf"),
      `<?xml version="1.0"?>
<fontconfig>
  <match target="scan">
    <test name="file"><string>${copy}</string></test>
    <edit name="family" mode="assign_replace"><string>Cantarell</string></edit>
  </match>
</fontconfig>
`
    );
  }
  return { dir, data, config };
}

// Whether the machine itself has a font of one of a stack's named families (a desktop may have
// Cantarell, say): the generic family's font is then not what the stack resolves to.
function machineHasOneOf(stack) {
  const named = stack
    .split(",")
    .map((f) => f.trim().replace(/^'|'$/g, ""))
    .filter((f) => f !== "sans-serif");
  const r = spawnSync("fc-list", [":", "family"], { encoding: "utf8" });
  const installed = new Set(
    (r.stdout || "")
      .split("\n")
      .flatMap((l) => l.split(","))
      .map((f) => f.trim().toLowerCase())
  );
  return named.some((f) => installed.has(f.toLowerCase()));
}

const cases = [
  { what: "with a font named Cantarell installed, the UI is drawn in it", cantarell: true },
  {
    what: "with none of the stack's fonts installed, the UI is drawn in the generic family's font",
    cantarell: false,
  },
];

for (const c of cases) {
  test(c.what, {
    timeout: 600_000,
    skip:
      withoutTestHooks() ||
      (!existsSync(path.join(dejavu, "DejaVuSerif.ttf")) && "needs fonts-dejavu-core"),
  }, async (t) => {
    const fonts = userFonts(t, c.cantarell);
    const app = await startDesktopApp({
      dataHome: fonts.data,
      env: { XDG_CONFIG_HOME: fonts.config },
    });
    try {
      await app.waitFor(".login-view .login-form", { timeout: 120_000 });
      const w = await app.evaluate(widths, {
        body: stacks.body,
        bodyRest: rest(stacks.body),
        root: stacks.root,
        rootRest: rest(stacks.root),
        cantarell: "Cantarell",
        dejavuSans: "'DejaVu Sans'",
        sansSerif: "sans-serif",
      });
      const seen = JSON.stringify(w);
      // The UI's text, and each stack, in the font the walk without the app's rules finds.
      assert.equal(w.inherited, w.body, `the body's text is not in its stack's font: ${seen}`);
      assert.equal(
        w.body,
        w.bodyRest,
        `the body's stack resolves otherwise than its walk: ${seen}`
      );
      assert.equal(
        w.root,
        w.rootRest,
        `the root's stack resolves otherwise than its walk: ${seen}`
      );
      // ... which is the installed family, or the generic family's font.
      if (c.cantarell) {
        assert.equal(w.body, w.cantarell, `not drawn in Cantarell: ${seen}`);
        assert.notEqual(
          w.body,
          w.dejavuSans,
          `Cantarell and DejaVu Sans are not told apart: ${seen}`
        );
      } else if (!machineHasOneOf(stacks.body)) {
        assert.equal(w.body, w.sansSerif, `not drawn in the sans-serif font: ${seen}`);
      }

      // The web process reads the app's file; the app was started without the variable, and so
      // is anything it launches (unit-tested in the shell).
      const file = readFileSync(`/proc/${app.pid}/environ`, "utf8")
        .split("\0")
        .find((e) => e.startsWith("XDG_CACHE_HOME="))
        ?.slice("XDG_CACHE_HOME=".length);
      const conf = path.join(file, "com.farwhist.mirevel", "web-process-fonts.conf");
      assert.ok(existsSync(conf), `no ${conf}`);
      const web = webProcesses(app);
      for (const pid of web) {
        const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
        assert.ok(
          env.includes(`FONTCONFIG_FILE=${conf}`),
          `web process ${pid}: ${env.filter((e) => e.startsWith("FONT"))}`
        );
      }
      // Its rule for the body's first family ends at the font the stack resolves to.
      const text = readFileSync(conf, "utf8");
      if (c.cantarell)
        assert.match(
          text,
          /<string>-apple-system<\/string>\s*<string>Cantarell<\/string>\s*<\/edit>/,
          text
        );
    } finally {
      await app.stop();
    }
  });
}

// DejaVu Serif with the family name "DejaVu\x01Serif": its name table's strings (ASCII and
// UTF-16BE) patched in place, at the same length.
function controlNamedSerif(to) {
  const font = readFileSync(path.join(dejavu, "DejaVuSerif.ttf"));
  const swap = (from, into) => {
    let n = 0;
    for (let at = font.indexOf(from); at >= 0; at = font.indexOf(from, at + 1), ++n)
      into.copy(font, at);
    return n;
  };
  const utf16 = (s) => Buffer.from(s, "utf16le").swap16();
  const n =
    swap(Buffer.from("DejaVu Serif"), Buffer.from("DejaVu\x01Serif")) +
    swap(utf16("DejaVu Serif"), utf16("DejaVu\x01Serif"));
  assert.ok(n > 0, "DejaVu Serif has no family name to patch");
  writeFileSync(to, font);
}

// The app's web processes; there is at least one once the page shows.
function webProcesses(app) {
  const web = app.processes().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false;
    }
  });
  assert.ok(web.length > 0, `no web process among ${app.processes()}`);
  return web;
}

const appFolder = (cache) => path.join(cache, "com.farwhist.mirevel");
const appFile = (cache) => path.join(appFolder(cache), "web-process-fonts.conf");

// Whatever the cache folder and the user's fonts hold, the window starts and draws the UI's text
// in the font its stacks resolve to, and the web process never gets a file that fontconfig
// refuses or that includes itself.
const hostile = [
  {
    what: "the fonts file is a link to itself",
    plant: ({ cache }) => {
      mkdirSync(appFolder(cache), { recursive: true });
      symlinkSync("web-process-fonts.conf", appFile(cache));
    },
    usesFile: false,
  },
  {
    what: "the cache folder is one the user cannot read, left by a run as root",
    skip: process.getuid?.() === 0 && "root reads every folder",
    plant: ({ cache }) => {
      mkdirSync(appFolder(cache), { recursive: true });
      chmodSync(appFolder(cache), 0);
    },
    usesFile: false,
  },
  {
    what: "a user font's family name holds a control character, and that font is the stack's",
    plant: ({ fonts }) => {
      const copy = path.join(fonts.data, "fonts", "MirevelTestControlNamed.ttf");
      controlNamedSerif(copy);
      // The user's configuration gives it Cantarell as a second family name.
      writeFileSync(
        path.join(fonts.config, "fontconfig", "fonts.conf"),
        `<?xml version="1.0"?>
<fontconfig>
  <match target="scan">
    <test name="file"><string>${copy}</string></test>
    <edit name="family" mode="append"><string>Cantarell</string></edit>
  </match>
</fontconfig>
`
      );
    },
    usesFile: true,
    cantarell: true,
  },
  {
    what: "FONTCONFIG_FILE names the app's own file under another spelling",
    // (path.join would take the dot out.)
    env: ({ cache }) => ({
      FONTCONFIG_FILE: `${cache}/./com.farwhist.mirevel/web-process-fonts.conf`,
    }),
    usesFile: true,
  },
];

for (const c of hostile) {
  test(c.what, {
    timeout: 600_000,
    skip:
      withoutTestHooks() ||
      c.skip ||
      (!existsSync(path.join(dejavu, "DejaVuSerif.ttf")) && "needs fonts-dejavu-core"),
  }, async (t) => {
    const fonts = userFonts(t, false);
    const cache = path.join(fonts.dir, "cache");
    mkdirSync(cache, { recursive: true });
    c.plant?.({ cache, fonts });
    const env = {
      XDG_CONFIG_HOME: fonts.config,
      XDG_CACHE_HOME: cache,
      ...(c.env?.({ cache }) || {}),
    };
    const app = await startDesktopApp({ dataHome: fonts.data, env });
    try {
      await app.waitFor(".login-view .login-form", { timeout: 120_000 });
      const w = await app.evaluate(widths, {
        body: stacks.body,
        bodyRest: rest(stacks.body),
        cantarell: "Cantarell",
        sansSerif: "sans-serif",
      });
      const seen = JSON.stringify(w);
      assert.ok(w.inherited > 100, `the UI's text is not drawn: ${seen}`);
      assert.equal(w.inherited, w.body, `the body's text is not in its stack's font: ${seen}`);
      assert.equal(
        w.body,
        w.bodyRest,
        `the body's stack resolves otherwise than its walk: ${seen}`
      );
      if (c.cantarell)
        assert.equal(w.body, w.cantarell, `not drawn in the user's Cantarell: ${seen}`);

      const web = webProcesses(app);
      for (const pid of web) {
        const given = readFileSync(`/proc/${pid}/environ`, "utf8")
          .split("\0")
          .find((e) => e.startsWith("FONTCONFIG_FILE="))
          ?.slice("FONTCONFIG_FILE=".length);
        if (c.usesFile) assert.equal(given, appFile(cache), `web process ${pid}`);
        else
          assert.equal(
            given,
            env.FONTCONFIG_FILE,
            `web process ${pid} got another FONTCONFIG_FILE`
          );
      }
      if (c.usesFile) {
        const text = readFileSync(appFile(cache), "utf8");
        assert.match(text, /<include>fonts\.conf<\/include>/, text);
        // Fontconfig loads it without a word.
        const check = spawnSync("fc-match", ["-s", "serif"], {
          encoding: "utf8",
          env: {
            ...process.env,
            FONTCONFIG_FILE: appFile(cache),
            XDG_CONFIG_HOME: fonts.config,
            XDG_DATA_HOME: fonts.data,
          },
        });
        assert.equal(check.status, 0, check.stderr);
        assert.doesNotMatch(check.stderr, /Fontconfig/, check.stderr);
      }
    } finally {
      await app.stop();
      try {
        chmodSync(appFolder(cache), 0o700);
      } catch {}
    }
  });
}
