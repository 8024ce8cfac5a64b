// The real mirevel-app window, driven through WebKitWebDriver under Xvfb: it opens on the login
// view, takes typing and clicks, and goes to the catalogue when the reader skips logging in.
// Nothing of the app, the driver or the display is left running afterwards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { x11 } from "./lib/xvfb.mjs";

const build = process.env.MIREVEL_BINARY_DIR || path.resolve("build/test");
const shots = path.join(build, "e2e-screenshots");

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

const name = "the window opens on the login view and skipping shows the catalogue";
test(name, { timeout: 600_000, skip: withoutTestHooks() }, async () => {
  const app = await startDesktopApp();
  const pids = [];
  try {
    pids.push(app.pid, ...app.processes());
    assert.ok(app.pid, "the app process was not found");
    const windows = await app.waitFor(async () => {
      const w = await app.windows();
      return w.length ? w : null;
    });
    assert.equal(windows.length, 1, "want exactly one window titled Mirevel App");

    // The window carries the context's default icon: one 128 x 128 image, each pixel an ARGB
    // cardinal. A corner outside the rounded square is clear; the spine is the square's blue
    // and the left page white.
    const icon = await x11(app.display, "xprop", [
      "-id",
      windows[0],
      "-notype",
      "-f",
      "_NET_WM_ICON",
      "32c",
      "_NET_WM_ICON",
    ]);
    const cardinals = icon
      .slice(icon.indexOf("=") + 1)
      .split(",")
      .map((v) => Number(v.trim()));
    assert.deepEqual(cardinals.slice(0, 2), [128, 128], icon.slice(0, 200));
    assert.equal(cardinals.length, 2 + 128 * 128);
    const pixel = (x, y) => cardinals[2 + y * 128 + x];
    assert.equal(pixel(0, 0), 0);
    assert.equal(pixel(64, 64), 0xff396cd8);
    assert.equal(pixel(40, 64), 0xffffffff);

    await app.waitFor(".login-view .login-form", { timeout: 120_000 });
    assert.equal(await app.text(".login-title"), "Вход в Mirevel");
    assert.equal(await app.text(".skip-login-btn"), "Пропустить и просматривать каталог");
    assert.equal(await app.attribute("#username", "placeholder"), "Введите имя пользователя");
    assert.equal(await app.property(".login-submit-btn", "disabled"), true);

    // Typed keys reach the field and the view's state: the button waits for a password too.
    await app.type("#username", "reader");
    assert.equal(await app.property("#username", "value"), "reader");
    assert.equal(await app.property(".login-submit-btn", "disabled"), true);
    await app.type("#password", "secret");
    await app.waitFor(async () => (await app.property(".login-submit-btn", "disabled")) === false);
    await app.screenshot(path.join(shots, "desktop_login.png"));

    await app.click(".skip-login-btn");
    await app.waitFor(".catalog-view");
    assert.equal(await app.exists(".login-view"), false);
    assert.equal(await app.text(".app-header h1"), "Mirevel Reader");
    assert.equal(await app.text(".local-file-btn"), "📁 Локальные файлы");
    // The catalogue's load has settled one way or the other (no database in this test).
    await app.waitFor(async () => !(await app.exists(".catalog-content .loading")), {
      timeout: 60_000,
    });
    assert.ok(
      (await app.exists(".catalog-content .error")) ||
        (await app.exists(".catalog-content .empty")) ||
        (await app.exists(".novels-grid")),
      "the catalogue shows neither novels nor a message"
    );
    await app.screenshot(path.join(shots, "desktop_catalog.png"));

    // The page's start-up calls went through the real shell.
    const lines = app.ipcLines();
    for (const command of ["load_saved_user", "fetch_online_novels", "get_offline_novels"]) {
      const seen = lines.some((l) => l.split(" ")[1] === command);
      assert.ok(seen, `${command} never reached the shell:\n${lines.join("\n")}`);
    }

    // A restart keeps the data folder and brings the window back on the login view.
    const dataHome = app.dataHome;
    await app.restart();
    pids.push(app.pid, ...app.processes());
    assert.notEqual(app.pid, pids[0]);
    assert.equal(app.ended, "window", "the first process did not end when its window closed");
    assert.equal(running(pids[0]), false, "the first process outlived its window");
    assert.equal(app.dataHome, dataHome);
    await app.waitFor(".login-view", { timeout: 120_000 });
    assert.equal((await app.windows()).length, 1);
  } finally {
    await app.stop();
  }
  for (const pid of new Set(pids)) assert.equal(running(pid), false, `process ${pid} left running`);
});
