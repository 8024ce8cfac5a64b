#!/usr/bin/env node
// Chapter-list benchmark: a novel with thousands of chapters (run by hand; never part of the test
// command).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREVEL_TESTS=OFF \
//     -DMIREVEL_BENCH=ON -DMIREVEL_TEST_HOOKS=ON && cmake --build build/bench -j 4
//   node bench/chapters_bench.mjs [--runs N] [--rows 1000,10000] [--browsers chromium,window]
//     [--build build/bench] [--json] [--out report.json]
//
// Seeds a test database (tests/db) with novels of 1,000 and 10,000 chapters (the --rows), one of
// each whose chapters are all in the offline library and one with none, and a novel of 2,000
// chapters, and measures in Chromium through the development
// server and in the real window (under Xvfb, through WebKitWebDriver), each against a plain page
// in the same browser and the same run: a page with the app's style sheets and the app's markup
// around the list, whose list is made with one innerHTML of the same markup from the same
// answer through the same bridge. A first app session gives the plain page its frame (the app's
// markup with the list's section still loading); then each run opens the two pages side by
// side, each in a browser (or a window) and a back end of its own, and takes them through the
// same steps in turn, so that each pair of figures is measured a few seconds apart.
// bench/chapters_probe.js, put into both pages at document start, counts the calls and times
// everything in the page:
// - build: from the chapter list's answer in the page (its text read) to the list painted (two
//   animation frames after it is in the document). The probe holds that answer until the page
//   has been painted since the call, so that the app's figure does not take in the first paint
//   of the view that asked for it (the plain page's frame is already there);
// - rebuild: the rebuild that the last downloaded check brings when every chapter is
//   downloaded, from that answer to the list painted; the plain page makes the same checks, one
//   at a time, and then sets the same markup with the badges;
// - click: a download click on the first row, to the row painted as downloaded; two whole builds
//   and the two calls (save the novel, download the chapter) on both pages;
// - the web process's resident memory with the largest list shown (VmRSS of Chromium's largest
//   renderer, of the window's WebKitWebProcess), and before any list is shown (the app on its
//   catalogue, the plain page with its frame), which is what the page itself holds;
// - the calls of `is_chapter_downloaded` in the 3 s after leaving the 2,000-chapter list while its
//   checks run, and in the 3 s after opening it again (one view's checks);
// - a 1 MB chapter (`fetch_chapter_content`) from a page in Chromium, call to parsed answer,
//   with a test database of its own that holds only that chapter's novel.
// Each list's markup (its outerHTML, hashed) is compared between the two pages, and printed for
// the app, so that two builds of the app can be held to the same DOM.
//
// Targets: each build at most 1.3 times the plain page's, the click at 1,000 rows at most 1.5
// times, no call once the view is gone, the 1 MB chapter through the development server in
// under 100 ms.
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { startDesktopApp } from "../tests/e2e/lib/desktop.mjs";
import { startDevserver } from "../tests/e2e/lib/devserver.mjs";
import { childrenOf, descendantsOf } from "../tests/e2e/lib/procs.mjs";
import { scratchDir } from "../tests/e2e/lib/scratch.mjs";
import { startTestDb } from "../tests/e2e/lib/testdb.mjs";
import { sleep } from "../tests/e2e/lib/wait.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..");
const J = JSON.stringify;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const runs = Number(option("--runs", "3"));
const rows = option("--rows", "1000,10000").split(",").map(Number);
const browsers = option("--browsers", "chromium,window").split(",");
const build = path.resolve(option("--build", path.join(root, "build/bench")));
const appBinary = path.join(build, "backend/mirevel-app");
const devserverBinary = path.join(build, "backend/devserver/mirevel-devserver");
const seeder = path.join(build, "demo/mirevel-seed-demo");
const asJson = process.argv.includes("--json");
for (const f of [
  seeder,
  ...(browsers.includes("window") ? [appBinary] : []),
  ...(browsers.includes("chromium") ? [devserverBinary] : []),
]) {
  if (!existsSync(f)) {
    console.error(`${f} is missing: build it first (see the top of this file)`);
    process.exit(2);
  }
}
// The development server helper and the desktop helper take their binaries from here.
process.env.MIREVEL_BINARY_DIR = build;
process.env.MIREVEL_APP = appBinary;

// The catalogue: ids in the demo catalogue's form.
const hex = (prefix, i) => prefix + i.toString(16).padStart(24 - prefix.length, "0");
const words = (
  "тень над башней ключ от северных ворот и сон мастера фонарь болото ночь город " +
  "канал мост старый колокол ученица книга предупреждение туман вода огонь дорога лес река " +
  "зима письмо окно дверь камень ветер свет тьма голос песня кольцо железо карта остров"
).split(" ");
let chapterCount = 0;
const catalog = { users: [], novels: [], chapters: [] };
const offline = { novels: {} };
function addNovel(title, count, options = {}) {
  const { views, downloaded = false, content = (i) => `Текст главы ${i}.` } = options;
  const id = hex("64d", catalog.novels.length + 1);
  catalog.novels.push({
    _id: { $oid: id },
    title,
    type: "web novel",
    alt: "",
    coverUrl: "",
    description: "Описание.",
    author: "Автор Бенчмарка",
    artist: "",
    status: "ongoing",
    releaseYear: 2020,
    genres: ["Фэнтези"],
    tags: [],
    views: { $numberLong: String(views) },
    chapters: count,
    rating: 4.5,
  });
  const saved = [];
  for (let i = 1; i <= count; i++) {
    const cid = hex("65", ++chapterCount);
    const title = `Глава ${i}. ${words.slice(i % 29, (i % 29) + 3 + (i % 4)).join(" ")}`;
    catalog.chapters.push({
      _id: { $oid: cid },
      novel_id: id,
      chapter: i,
      volume: 1 + Math.floor(i / 100),
      title,
      content: content(i),
      views: { $numberLong: String(i * 3) },
      isEarlyAccess: false,
      isPaid: i % 7 === 0,
      price: 0,
      isPending: false,
    });
    if (downloaded)
      saved.push({ id: cid, chapter_number: i, title, content: content(i), is_manga: false });
  }
  if (downloaded)
    offline.novels[id] = {
      id,
      title,
      author: "Автор Бенчмарка",
      cover_image: null,
      page_count: 0,
      format: "web novel",
      description: "Описание.",
      tags: [],
      chapters: saved,
    };
  return { id, title, count };
}
const novels = {};
rows.forEach((n, i) => {
  novels[n] = {
    all: addNovel(`Все скачаны ${n}`, n, { views: 100 + i, downloaded: true }),
    none: addNovel(`Ничего не скачано ${n}`, n, { views: 50 + i }),
  };
});
const leaving = addNovel("Две тысячи глав", 2000, { views: 10 });
// Words in a pseudo-random order, so that it compresses as prose does rather than as a pattern.
let megabyte = "";
for (let seed = 1; Buffer.byteLength(megabyte) < 1 << 20; ) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  megabyte += words[seed % words.length] + (seed % 11 === 0 ? ".\n" : " ");
}

// The 1 MB chapter's novel, alone in a database of its own (see megabyteRun).
const megabyteCatalog = { users: [], novels: [], chapters: [] };
{
  const [novels0, chapters0] = [catalog.novels.length, catalog.chapters.length];
  addNovel("Глава в мегабайт", 1, { views: 5, content: () => megabyte });
  megabyteCatalog.novels = catalog.novels.splice(novels0);
  megabyteCatalog.chapters = catalog.chapters.splice(chapters0);
}
const megabyteChapter = megabyteCatalog.chapters[0]._id.$oid;

const scratch = scratchDir("mirevel-chapters-");
const work = scratch.dir;
const catalogFile = path.join(work, "catalog.json");
writeFileSync(catalogFile, J(catalog));
const megabyteFile = path.join(work, "megabyte.json");
writeFileSync(megabyteFile, J(megabyteCatalog));
const storeFile = path.join(work, "offline_storage.json");
writeFileSync(storeFile, J(offline));
const plainFile = path.join(here, "chapters_plain.html");
const probeFile = path.join(here, "chapters_probe.js");
const probe = readFileSync(probeFile, "utf8");

// A data folder with the offline library in it.
function dataHome(name) {
  const dir = path.join(work, name);
  mkdirSync(path.join(dir, "com.farwhist.mirevel"), { recursive: true });
  copyFileSync(storeFile, path.join(dir, "com.farwhist.mirevel", "offline_storage.json"));
  return dir;
}

function rssMiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
    return m ? +(Number(m[1]) / 1024).toFixed(1) : 0;
  } catch {
    return 0;
  }
}
const cmdline = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
};
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

// Chromium: the page's renderer is the largest renderer of the browser that uses this profile.
function chromiumRendererMiB(userDataDir) {
  const browser = readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d))
    .map(Number)
    .find((pid) => {
      const args = cmdline(pid);
      return (
        args.includes(`--user-data-dir=${userDataDir}`) &&
        !args.some((a) => a.startsWith("--type="))
      );
    });
  if (!browser) return NaN;
  // A renderer's command line is one text (the zygote rewrites it).
  const renderers = descendantsOf(browser).filter((pid) =>
    cmdline(pid).join(" ").includes("--type=renderer")
  );
  return Math.max(...renderers.map(rssMiB));
}

// Runs one of the probe's scenarios in a page (`call` runs a script expression there) and waits
// for its outcome.
async function scenario(call, name, side, what, args) {
  await call(`__bench.run(${J(name)}, ${J(side)}, ${J(what)}, ${J(args)})`);
  for (;;) {
    await sleep(250);
    const r = await call(`__bench.results[${J(name)}]`);
    if (!r) continue;
    if (!r.ok) throw new Error(`${side} ${what}: ${r.value}`);
    return r.value;
  }
}

// The plain page's frame: the app's page with its first list's section still loading.
async function skeletonOf(open) {
  const app = await open("app");
  try {
    await scenario(app.call, "login", "app", "skipLogin");
    const { all } = novels[rows[0]];
    await scenario(app.call, "first", "app", "open", {
      title: all.title,
      rows: rows[0],
      all: true,
    });
    return await app.call("__bench.scenarios.app.skeleton()");
  } finally {
    await app.close();
  }
}

// One run: the app and the plain page side by side, each with a back end of its own, taking
// turns step by step so that each pair of figures is measured a few seconds apart. `open(side)`
// gives { call, memory, close }.
async function run(open, skeleton) {
  const app = await open("app");
  let plain;
  try {
    plain = await open("plain");
    const out = { app: { rows: {} }, plain: { rows: {} } };
    await scenario(app.call, "login", "app", "skipLogin");
    await scenario(plain.call, "show", "plain", "show", skeleton);
    // What each page holds before it shows a list: the app on its catalogue, the plain frame.
    await sleep(1500);
    out.app.idleMiB = app.memory();
    out.plain.idleMiB = plain.memory();
    const largest = Math.max(...rows);
    for (const n of rows) {
      const { all, none } = novels[n];
      const a = await scenario(app.call, `all${n}`, "app", "open", {
        title: all.title,
        rows: n,
        all: true,
      });
      const pa = await scenario(plain.call, `all${n}`, "plain", "open", {
        novelId: all.id,
        rows: n,
        all: true,
      });
      await scenario(app.call, `back${n}a`, "app", "back");
      const b = await scenario(app.call, `none${n}`, "app", "open", { title: none.title, rows: n });
      const pb = await scenario(plain.call, `none${n}`, "plain", "open", {
        novelId: none.id,
        rows: n,
      });
      const d = await scenario(app.call, `download${n}`, "app", "download", { k: 0 });
      const pd = await scenario(plain.call, `download${n}`, "plain", "download", { k: 0 });
      for (const [side, x, y, z] of [
        ["app", a, b, d],
        ["plain", pa, pb, pd],
      ]) {
        out[side].rows[n] = {
          build: [x.build, y.build],
          rebuild: x.rebuild,
          click: z.click,
          hashes: { built: x.firstHash, rebuilt: x.hash, clicked: z.hash },
        };
      }
      if (n === largest) {
        await sleep(1500);
        out.app.memoryMiB = app.memory();
        out.plain.memoryMiB = plain.memory();
      }
      await scenario(app.call, `back${n}b`, "app", "back");
    }
    out.app.leaving = await scenario(app.call, "leave", "app", "leave", {
      title: leaving.title,
      rows: leaving.count,
    });
    return out;
  } finally {
    await plain?.close();
    await app.close();
  }
}

// Chromium through the development server: a browser of its own for each page, so that each
// page has a renderer process of its own.
async function chromiumPage(db, side) {
  const home = dataHome(`chromium-${side}-${Date.now()}`);
  const server = await startDevserver({
    env: { MIREVEL_MONGODB_URI: db.uri, XDG_DATA_HOME: home },
  });
  const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
  const { page, context } = browser;
  await context.addInitScript({ content: probe });
  const plainUrl = `${server.url}__chapters_plain`;
  await context.route(plainUrl, (route) =>
    route.fulfill({
      contentType: "text/html; charset=utf-8",
      body: readFileSync(plainFile, "utf8").replace(
        "<head>",
        '<head><script src="/__mirevel_ipc.js"></script>'
      ),
    })
  );
  await page.goto(server.open);
  if (side === "plain") await page.goto(plainUrl);
  return {
    call: (expr) => page.evaluate(expr),
    memory: () => chromiumRendererMiB(browser.userDataDir),
    close: async () => {
      await browser.close();
      await server.stop();
    },
  };
}

// The real window, with the plain page in place of the UI for the plain side.
async function windowPage(db, side) {
  const env = { MIREVEL_MONGODB_URI: db.uri, MIREVEL_TEST_SCRIPT: probeFile };
  if (side === "plain") env.MIREVEL_TEST_PAGE = plainFile;
  const app = await startDesktopApp({ env, dataHome: dataHome(`window-${side}-${Date.now()}`) });
  await app.waitFor(side === "app" ? ".app" : "#plain");
  return {
    call: (expr) => app.evaluate(`return ${expr};`),
    memory: () => {
      const web = childrenOf(app.pid).find((pid) => comm(pid).startsWith("WebKitWebProces"));
      return web ? rssMiB(web) : NaN;
    },
    close: () => app.stop(),
  };
}

// The 1 MB chapter through the development server, from a page in Chromium: a database of its
// own that holds only that novel, so that the figure is the server's and not the look-up's in
// a test database of many thousand chapters. One call first, not counted.
async function megabyteRun() {
  const db = await startTestDb();
  const server = await (async () => {
    try {
      execFileSync(seeder, [megabyteFile], {
        env: { ...process.env, MIREVEL_MONGODB_URI: db.uri },
      });
      return await startDevserver({ env: { MIREVEL_MONGODB_URI: db.uri } });
    } catch (e) {
      await db.stop();
      throw e;
    }
  })();
  const browser = await launchBrowser();
  try {
    await browser.context.addInitScript({ content: probe });
    await browser.page.goto(server.open);
    const times = [];
    for (let i = 0; i < 11; i++) {
      const args = J({ mongoUri: "", chapterId: megabyteChapter, isManga: false });
      const t = await browser.page.evaluate(`__bench.time('fetch_chapter_content', ${args})`);
      if (i > 0) times.push(t.ms);
    }
    return times;
  } finally {
    await browser.close();
    await server.stop();
    await db.stop();
  }
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const round = (x) => (Number.isFinite(x) ? Math.round(x) : x);

const db = await startTestDb();
const report = {};
try {
  execFileSync(seeder, [catalogFile], {
    env: { ...process.env, MIREVEL_MONGODB_URI: db.uri, ASAN_OPTIONS: "detect_leaks=0" },
  });
  for (const name of browsers) {
    const open = (side) => (name === "chromium" ? chromiumPage : windowPage)(db, side);
    const skeleton = await skeletonOf(open);
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await run(open, skeleton));
    report[name] = summarize(results);
    if (name === "chromium") report[name].megabyteMs = await megabyteRun();
  }
} finally {
  await db.stop();
  scratch.remove();
}

// Medians of each figure, and the median of the ratios of the pairs measured together.
function summarize(results) {
  const s = { runs: results.length, rows: {} };
  const app = results.map((r) => r.app);
  const plain = results.map((r) => r.plain);
  for (const n of rows) {
    const row = {};
    const figures = {
      build: (r) => r.rows[n].build,
      rebuild: (r) => [r.rows[n].rebuild],
      click: (r) => [r.rows[n].click],
    };
    for (const [key, get] of Object.entries(figures)) {
      const ratios = results.flatMap((r) => get(r.app).map((a, i) => a / get(r.plain)[i]));
      row[key] = {
        app: round(median(app.flatMap(get))),
        plain: round(median(plain.flatMap(get))),
        ratio: +median(ratios).toFixed(2),
        ratios: ratios.map((x) => +x.toFixed(2)).sort((a, b) => a - b),
      };
    }
    const same = (k) =>
      results.every((r) => r.app.rows[n].hashes[k].section === r.plain.rows[n].hashes[k].section);
    row.sameMarkup = { built: same("built"), rebuilt: same("rebuilt"), clicked: same("clicked") };
    row.appMarkup = app[0].rows[n].hashes;
    s.rows[n] = row;
  }
  const memory = (list, key) => median(list.map((r) => r[key]));
  s.memoryMiB = { app: memory(app, "memoryMiB"), plain: memory(plain, "memoryMiB") };
  s.idleMiB = { app: memory(app, "idleMiB"), plain: memory(plain, "idleMiB") };
  s.leaving = app.map((r) => r.leaving);
  return s;
}

const out = option("--out", null);
if (out) writeFileSync(out, `${J(report, null, 2)}\n`);
if (asJson) {
  console.log(J(report, null, 2));
} else {
  const list = (xs) => xs.join(", ");
  for (const [name, s] of Object.entries(report)) {
    console.log(
      `${name} (${s.runs} runs; medians in ms, and the median of the app/plain ratios ` +
        "of the pairs; targets: build, rebuild 1.3, click 1.5 at 1,000 rows)"
    );
    console.log(
      "  rows    build app/plain (ratio)     rebuild app/plain (ratio)   " +
        "click app/plain (ratio)     same markup"
    );
    for (const n of rows) {
      const r = s.rows[n];
      const cell = (c) => `${c.app}/${c.plain} (${c.ratio})`.padEnd(27);
      const same = Object.values(r.sameMarkup).every(Boolean) ? "yes" : J(r.sameMarkup);
      console.log(
        `  ${String(n).padEnd(7)} ${cell(r.build)} ${cell(r.rebuild)} ${cell(r.click)} ${same}`
      );
    }
    for (const n of rows) {
      const r = s.rows[n];
      console.log(
        `  ratios of the pairs at ${n} rows: build ${list(r.build.ratios)}; ` +
          `rebuild ${list(r.rebuild.ratios)}; click ${list(r.click.ratios)}`
      );
    }
    console.log(
      `  web process at ${Math.max(...rows)} rows: app ${s.memoryMiB.app} MiB, ` +
        `plain ${s.memoryMiB.plain} MiB; before any list (the app on its catalogue, the plain ` +
        `page's frame): app ${s.idleMiB.app} MiB, plain ${s.idleMiB.plain} MiB`
    );
    console.log(
      "  is_chapter_downloaded calls in the 3 s after leaving " +
        `${leaving.count} chapters: ${list(s.leaving.map((l) => l.afterLeaving))}; ` +
        "after opening them again: " +
        list(s.leaving.map((l) => l.afterReopening))
    );
    if (s.megabyteMs) {
      console.log(
        "  1 MB chapter through the development server, call to parsed answer: " +
          `median ${round(median(s.megabyteMs))} ms (${list(s.megabyteMs.map(round))})`
      );
    }
    for (const n of rows) console.log(`  app markup at ${n} rows: ${J(s.rows[n].appMarkup)}`);
  }
}
