// The real mirevel-app window keeps its page: a test page in place of the app's page holds links
// of every kind that a document shown in the reader may hold to the app's own origin, clicked
// with the pointer, and the page's own scripts navigate, reload, submit a form, load the page in
// a frame and go back in history. Each leaves the page where it was: the same address, the
// marker the test set on `window` still there, a call through the bridge still answered.
// The window's log of its navigation decisions (a test hook) says when it has refused each one,
// so that a refusal is never mistaken for a navigation that has not come yet.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";

const build = process.env.MIREVEL_BINARY_DIR || path.resolve("build/test");
const dist = path.join(build, "backend/context/dist");
const skip = withoutTestHooks();
const origin = "mirevel://localhost";
const page = `${origin}/index.html`;

// The app's own style sheet, as its page links it.
function styleHref() {
  const index = readFileSync(path.join(dist, "index.html"), "utf8");
  const href = index.match(/<link rel="stylesheet" href="([^"]+)"/)?.[1];
  assert.ok(href, `no style sheet in ${path.join(dist, "index.html")}`);
  return href;
}

// Each link as a document in the reader may hold it, and the address the engine asks for.
function links() {
  const style = styleHref();
  return [
    {
      what: "a relative page with a fragment",
      href: "notes.html#n1",
      uri: `${origin}/notes.html#n1`,
    },
    { what: "the page by its absolute path", href: "/index.html", uri: page },
    { what: "the app's own style sheet", href: style, uri: origin + style },
    { what: "a query", href: "?query", uri: `${page}?query` },
    { what: "a bare fragment", href: "#n1", uri: `${page}#n1` },
  ];
}

// What the page's own scripts start, and the address each asks for.
const scripts = [
  {
    what: "a script navigation",
    run: 'location.href = "/notes.html"',
    uri: `${origin}/notes.html`,
  },
  { what: "a reload the window did not start", run: "location.reload()", uri: page },
  { what: "a form submitted", run: 'document.querySelector("form").submit()', uri: `${page}?q=1` },
  {
    what: "the page loaded in a frame",
    run: 'const f = document.createElement("iframe"); f.src = "/index.html"; document.body.append(f)',
    uri: page,
  },
];

let work;
let app;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(os.tmpdir(), "mirevel-navigation-"));
  const anchors = links()
    .map((l, i) => `<a id="link${i}" href="${l.href}">${l.what}</a>`)
    .join("\n");
  writeFileSync(
    path.join(work, "page.html"),
    `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>navigation</title>
<style>a { display: block; height: 60px; margin: 8px; background: #cde; font-size: 24px; }</style>
</head><body>
${anchors}
<form action="/index.html"><input name="q" value="1"></form>
<p id="n1" style="margin-top: 3000px">n1</p>
</body></html>
`
  );
  app = await startDesktopApp({
    env: {
      MIREVEL_TEST_PAGE: path.join(work, "page.html"),
      MIREVEL_TEST_NAVIGATION_LOG: path.join(work, "navigation.log"),
    },
  });
  await app.waitFor("#link0", { timeout: 120_000 });
});

after(async () => {
  await app?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const decisions = () => {
  try {
    return readFileSync(path.join(work, "navigation.log"), "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

// Where the page is and whether it is still the one the test marked; a navigation that is under
// way makes the driver's call fail, and the wait goes on.
const where = () =>
  app.evaluate(() => ({
    href: location.href,
    marker: window.__marker ?? null,
    entries: history.length,
    frames: Array.from(document.querySelectorAll("iframe"), (f) => f.contentWindow.location.href),
  }));

// Marks the page, starts a navigation with `act`, then waits until the window has refused it
// or the page has gone somewhere, and checks that the page stayed where it was.
async function staysPut(what, uri, act) {
  const marker = `kept ${what}`;
  await app.evaluate((m) => {
    window.__marker = m;
  }, marker);
  const before = decisions().length;
  await act();
  const seen = await app.waitFor(
    async () => {
      const now = await where();
      if (now.href !== page || now.marker !== marker || now.frames.some((f) => f !== "about:blank"))
        return { left: now };
      const decided = decisions().slice(before);
      return decided.length ? { decided, now } : null;
    },
    { timeout: 30_000 }
  );
  assert.ok(!seen.left, `${what}: the page left its place: ${JSON.stringify(seen.left)}`);
  assert.deepEqual(seen.decided, [`ignore ${uri}`], `${what}: the window's decisions`);
  const answer = await app.evaluate(() =>
    window.__MIREVEL__.invoke("greet", { name: "still here" })
  );
  assert.match(String(answer), /Hello, still here!/, `${what}: the bridge answered ${answer}`);
  assert.deepEqual(await where(), seen.now, `${what}: the page moved afterwards`);
}

// The pointer presses and releases the primary button at the element's centre.
async function clickWithPointer(css) {
  const at = await app.evaluate((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  }, css);
  await app.clickAt(at);
}

test("a link to any address of the app's own origin, clicked, leaves the page where it was", {
  skip,
  timeout: 300_000,
}, async () => {
  assert.equal((await where()).href, page);
  for (const [i, link] of links().entries())
    await staysPut(link.what, link.uri, () => clickWithPointer(`#link${i}`));
  assert.equal(decisions()[0], `follow ${page}`, "the window's own load of its page");
});

test("the page's own navigations, reloads, forms, frames and history go nowhere", {
  skip,
  timeout: 300_000,
}, async () => {
  for (const step of scripts)
    await staysPut(step.what, step.uri, () =>
      app.evaluate(`setTimeout(() => { ${step.run} }, 0); return 1;`)
    );
  // Nothing the window refused made a history entry, so history has nowhere to go back to.
  const before = await where();
  assert.equal(before.entries, 1, "history holds only the window's own load");
  await app.evaluate(async () => {
    history.back();
    history.go(-1);
    await new Promise((r) => setTimeout(r, 0));
    await window.__MIREVEL__.invoke("greet", { name: "after history" });
  });
  assert.deepEqual(await where(), before, "history.back() moved the page");
});
