#!/usr/bin/env node
// Start-up benchmark of the real window (run by hand; never part of the test command).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREVEL_TESTS=OFF \
//     -DMIREVEL_BENCH=ON -DMIREVEL_TEST_HOOKS=ON && cmake --build build/bench -j 4
//   node bench/startup_bench.mjs [--runs N] [--app build/bench/backend/mirevel-app] [--json]
//     [--store offline_storage.json]
//
// Measures, under Xvfb with openbox, the time from spawning mirevel-app to the catalogue view
// painted in its window, against the same shell serving a minimal page instead of the UI
// (MIREVEL_TEST_PAGE=bench/startup_minimal.html) in the same run. The runs alternate between the
// two, after one discarded warm-up of each. "Painted" is reported by bench/startup_probe.js
// (MIREVEL_TEST_SCRIPT): it skips the login view the moment it shows, waits for the catalogue
// view to be in the document plus two animation frames, and sends its wall-clock time through
// the shell's IPC as a command name that the answer log (MIREVEL_TEST_IPC_LOG) records. What the
// catalogue then shows depends on the database and is not part of the figure.
//
// With --store, the runs compare the UI with that offline library in its data folder against the
// UI with none, instead of against the minimal page (target at most 1.5 times). Reported as well:
// the peak resident memory (VmHWM) of the app process once the page has had the library twice
// (its own start-up call, and one more the probe makes and times 1.5 s after the paint: the time
// from the call to the parsed answer in the page); the longest step of the shell writing that
// answer, from the answer log; and how long the window's main loop kept a source of redraw
// priority waiting at worst, how many turns came later than a frame, and which of them while a
// listing was being sent (MIREVEL_TEST_LOOP_PROBE).
//
// Also reports the resident memory (VmRSS) one second after start-up: of the app process alone,
// and with its WebKit helper processes (web and network process) added. Needs a build with the
// test hooks; use a release build without sanitizers for meaningful figures. Target: the UI's
// median start-up at most 1.3 times the minimal page's.
//
// Where the UI's extra time goes (WebKitGTK 2.50, Debian's fontconfig), measured in the page and
// with perf. The first layout of the catalogue looks up each family of the style sheet's stacks
// once per font size and weight in use (ten lookups). The fontconfig file that the window makes at
// start for its own web process (backend/shell/gtk/web_fonts.hpp) ends the lookup of each stack's
// first family at the font the stack resolves to on the machine, and keeps the lookup of a missing
// family to that family alone, so the web view no longer walks the hundred weak fallback families
// on every lookup without using them (that walk was about half of the layout). The window resolves
// the stacks at every start; each run here starts with an empty cache folder, so it also writes the
// file at every start (first without its rules), which an installation does only at its first start
// and when the machine's fonts change. The window decodes the embedded files on a thread of its own
// at start, so the module's request is answered at once; the page compiles the module as soon as it
// has come, while the loader runs; and the loader runs the HTML sanitiser only when a document is
// first shown. What is left, in about equal parts: fetching the module through the shell's scheme
// (the web view reads it in 8 KiB pieces) and compiling it; running the module to its first view,
// whose cold code and first calls to the page cost far more in the web view's interpreter than in a
// browser's; the remaining font lookups; and painting the header, whose blurred shadows and colour
// emoji cost several milliseconds in software.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { childrenOf, stopProcess, track, waitGone } from "../tests/e2e/lib/procs.mjs";
import { scratchDir } from "../tests/e2e/lib/scratch.mjs";
import { sleep } from "../tests/e2e/lib/wait.mjs";
import { startXvfb, x11 } from "../tests/e2e/lib/xvfb.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..");
const now = () => performance.timeOrigin + performance.now();

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const runs = Number(option("--runs", "5"));
const app = path.resolve(option("--app", path.join(root, "build/bench/backend/mirevel-app")));
const asJson = process.argv.includes("--json");
const store = option("--store", null);
if (store && !existsSync(store)) {
  console.error(`${store} is missing`);
  process.exit(2);
}
// What the UI runs are compared with.
const baseline = store ? "none" : "minimal";
if (!existsSync(app)) {
  console.error(`${app} is missing: build it first (see the top of this file)`);
  process.exit(2);
}

function rssKiB(pid, field = "VmRSS") {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(
      new RegExp(`^${field}:\\s+(\\d+) kB`, "m")
    );
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const x = await startXvfb({ size: "1600x1000x24" });
const scratch = scratchDir("mirevel-startup-");
const work = scratch.dir;
// With a library, the probe also times one listing of it after the paint.
const probe = path.join(work, "probe.js");
writeFileSync(
  probe,
  (store ? "var benchTimeListing = true;\n" : "") +
    readFileSync(path.join(here, "startup_probe.js"), "utf8")
);

// One start of the app; resolves with the time to the painted catalogue and the memory.
async function once(kind, n) {
  const dir = path.join(work, `${kind}-${n}`);
  for (const d of ["data", "home", "config", "cache"])
    mkdirSync(path.join(dir, d), { recursive: true });
  const log = path.join(dir, "ipc.log");
  const env = {
    ...x.env,
    HOME: path.join(dir, "home"),
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1",
    MIREVEL_TEST_IPC_LOG: log,
    MIREVEL_TEST_SCRIPT: probe,
    MIREVEL_TEST_LOOP_PROBE: path.join(dir, "loop.txt"),
  };
  if (kind === "minimal") env.MIREVEL_TEST_PAGE = path.join(here, "startup_minimal.html");
  if (kind === "ui" && store) {
    mkdirSync(path.join(dir, "data", "com.farwhist.mirevel"), { recursive: true });
    copyFileSync(store, path.join(dir, "data", "com.farwhist.mirevel", "offline_storage.json"));
  }
  const started = now();
  const child = spawn(app, [], { env, cwd: dir, stdio: ["ignore", "ignore", "ignore"] });
  track(child);
  try {
    let painted = null;
    const deadline = Date.now() + 120_000;
    while (painted === null) {
      if (child.exitCode !== null) throw new Error(`${kind}: the app exited (${child.exitCode})`);
      if (Date.now() > deadline) throw new Error(`${kind}: the catalogue was never painted`);
      try {
        const m = readFileSync(log, "utf8").match(/ bench_painted_(\d+(?:\.\d+)?) /);
        if (m) painted = Number(m[1]);
      } catch {}
      if (painted === null) await sleep(5);
    }
    await sleep(1000);
    const helpers = childrenOf(child.pid);
    const own = rssKiB(child.pid);
    const peak = rssKiB(child.pid, "VmHWM");
    const total = own + helpers.reduce((sum, pid) => sum + rssKiB(pid), 0);
    const marks = {};
    for (const [, name, at] of readFileSync(log, "utf8").matchAll(
      / bench_(dom|login|catalog)_(\d+(?:\.\d+)?) /g
    ))
      marks[name] = Number(at) - started;
    const result = { ms: painted - started, marks, rssKiB: own, peakKiB: peak, totalRssKiB: total };
    if (store) {
      while (!/ bench_listed_/.test(readFileSync(log, "utf8"))) {
        if (child.exitCode !== null) throw new Error(`${kind}: the app exited (${child.exitCode})`);
        if (Date.now() > deadline) throw new Error(`${kind}: the listing never came`);
        await sleep(20);
      }
      const text = readFileSync(log, "utf8");
      result.listedMs = Number(text.match(/ bench_listed_(\d+(?:\.\d+)?) /)[1]);
      result.peakKiB = rssKiB(child.pid, "VmHWM");
      const steps = [
        ...text.matchAll(
          / get_offline_novels ok \(\d+ bytes in pieces over (\d+) ms from (\d+), longest piece (\d+) us\)/g
        ),
      ];
      result.longestPieceUs = Math.max(0, ...steps.map((m) => Number(m[3])));
      // When the listings were being sent, on the monotonic clock.
      result.listings = steps.map((m) => [Number(m[2]), Number(m[2]) + Number(m[1])]);
    }
    let loopText = "";
    try {
      loopText = readFileSync(path.join(dir, "loop.txt"), "utf8");
    } catch {}
    const loop = loopText.match(/worst_wait_us (\d+) at_ms (\d+) later_than_a_frame (\d+)/);
    if (loop)
      Object.assign(result, {
        worstWaitMs: Number(loop[1]) / 1000,
        worstAtMs: Number(loop[2]),
        lateTurns: Number(loop[3]),
      });
    // The late turns while a listing was being sent (a turn that ends in it, or a wait that
    // overlaps it).
    const since = loopText.match(/ since (\d+) turns/);
    if (since && result.listings) {
      const turns = [...loopText.matchAll(/ (\d+):(\d+)/g)].map((m) => [
        Number(since[1]) + Number(m[1]),
        Number(m[2]),
      ]);
      result.lateInListing = turns
        .filter(([end, waited]) => result.listings.some(([a, b]) => end - waited < b && end > a))
        .map(([, waited]) => waited);
    }
    return result;
  } finally {
    const helpers = childrenOf(child.pid);
    // Closed as a user would, so the helpers end with it; signals only if it does not.
    const search = ["search", "--onlyvisible", "--name", "^Mirevel App$"];
    const [win] = (await x11(x.display, "xdotool", search).catch(() => ""))
      .split(/\s+/)
      .filter(Boolean);
    const keys = ["windowactivate", "--sync", win, "key", "--clearmodifiers", "alt+F4"];
    if (win) await x11(x.display, "xdotool", keys).catch(() => {});
    if (!(await waitGone(child.pid, 10_000))) await stopProcess(child);
    for (const pid of helpers) if (!(await waitGone(pid, 5000))) await stopProcess(pid);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = { ui: [], [baseline]: [] };
try {
  await once("ui", 0);
  await once(baseline, 0);
  for (let i = 1; i <= runs; i++) {
    results.ui.push(await once("ui", i));
    results[baseline].push(await once(baseline, i));
  }
} finally {
  await x.stop();
  scratch.remove();
}

const summary = {};
for (const [kind, list] of Object.entries(results)) {
  const ms = list.map((r) => r.ms);
  summary[kind] = {
    runs: ms.map((v) => Math.round(v)),
    medianMs: Math.round(median(ms)),
    minMs: Math.round(Math.min(...ms)),
    maxMs: Math.round(Math.max(...ms)),
    medianDomMs: Math.round(median(list.map((r) => r.marks.dom ?? NaN))),
    medianLoginMs: kind === "ui" ? Math.round(median(list.map((r) => r.marks.login ?? NaN))) : null,
    medianCatalogMs: Math.round(median(list.map((r) => r.marks.catalog ?? NaN))),
    medianRssMiB: +(median(list.map((r) => r.rssKiB)) / 1024).toFixed(1),
    maxPeakRssMiB: +(Math.max(...list.map((r) => r.peakKiB)) / 1024).toFixed(1),
    medianTotalRssMiB: +(median(list.map((r) => r.totalRssKiB)) / 1024).toFixed(1),
    worstWaitsMs: list.map((r) => r.worstWaitMs ?? NaN),
    lateTurns: list.map((r) => r.lateTurns ?? NaN),
    listedMs: store ? list.map((r) => Math.round(r.listedMs)) : null,
    longestPieceUs: store ? Math.max(...list.map((r) => r.longestPieceUs)) : null,
    lateInListingMs: store ? list.map((r) => (r.lateInListing ?? []).join("+") || "0") : null,
  };
}
summary.ratio = +(summary.ui.medianMs / summary[baseline].medianMs).toFixed(2);
summary.ratios = results.ui
  .map((r, i) => +(r.ms / results[baseline][i].ms).toFixed(2))
  .sort((a, b) => a - b);
summary.target = store ? 1.5 : 1.3;
if (asJson) {
  console.log(JSON.stringify(summary, null, 2));
} else {
  for (const kind of ["ui", baseline]) {
    const s = summary[kind];
    console.log(
      `${kind.padEnd(8)} start to painted catalogue: median ${s.medianMs} ms (min ${s.minMs}, max ${s.maxMs}; ` +
        `runs ${s.runs.join(", ")}); document parsed ${s.medianDomMs} ms` +
        (s.medianLoginMs !== null ? `, login view ${s.medianLoginMs} ms` : "") +
        `, catalogue in the document ${s.medianCatalogMs} ms` +
        `; VmRSS app ${s.medianRssMiB} MiB (peak ${s.maxPeakRssMiB}), with WebKit helpers ${s.medianTotalRssMiB} MiB`
    );
    console.log(
      `${"".padEnd(8)} main loop: worst wait ms ${s.worstWaitsMs.join(", ")}; turns later than a frame ${s.lateTurns.join(", ")}` +
        (s.listedMs
          ? `; listing in the page ms ${s.listedMs.join(", ")}; longest answer piece ${s.longestPieceUs} us` +
            `; late turns while the listings were sent, ms waited ${s.lateInListingMs.join(", ")}`
          : "")
    );
  }
  console.log(
    `ratio ui/${baseline} ${summary.ratio}, per run pair ${summary.ratios.join(", ")} ` +
      `(target at most ${summary.target})`
  );
}
