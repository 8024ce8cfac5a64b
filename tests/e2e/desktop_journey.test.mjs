// A reader's whole journey in the real mirevel-app window under Xvfb, against the test database
// seeded with the demo catalogue: logging in, a novel's page, a text chapter and a manga chapter,
// one chapter downloaded, a restart that the saved login brings back to the catalogue with the
// download still in the offline library file, then a local EPUB and a Russian text file opened
// through the scripted file picker. Screenshots of each step go to
// $MIREVEL_BINARY_DIR/e2e-screenshots/desktop_journey_*.png.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { testScratchDir } from "./lib/scratch.mjs";
import { startTestDb } from "./lib/testdb.mjs";

const build = process.env.MIREVEL_BINARY_DIR || path.resolve("build/test");
const source = process.env.MIREVEL_SOURCE_DIR || path.resolve(".");
const shots = path.join(build, "e2e-screenshots");
const seeder = path.join(build, "demo/mirevel-seed-demo");
const catalog = JSON.parse(readFileSync(path.join(source, "demo/catalog.json"), "utf8"));

const oid = (v) => (typeof v === "object" && v !== null ? v.$oid : v);
const novelNamed = (title) => catalog.novels.find((n) => n.title === title);
const chaptersOf = (novel, list) =>
  list
    .filter((c) => oid(c.novel_id) === oid(novel._id))
    .sort((a, b) => Number(a.chapter) - Number(b.chapter));
const firstLine = (text) => text.split("\n").find((l) => l.trim());

// A two-chapter EPUB built with zip: "mimetype" first and stored, as readers require.
function buildEpub(dir) {
  const root = path.join(dir, "epub-src");
  const put = (rel, text) => {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  };
  put("mimetype", "application/epub+zip");
  put(
    "META-INF/container.xml",
    `<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>`
  );
  put(
    "OEBPS/content.opf",
    `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:3f7c1a52-0d0e-4b8e-9a51-journey</dc:identifier>
    <dc:title>Зимний переплёт</dc:title>
    <dc:creator>Вера Полянская</dc:creator>
    <dc:language>ru</dc:language>
  </metadata>
  <manifest>
    <item id="c1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/>
    <item id="c2" href="text/ch2.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine><itemref idref="c1"/><itemref idref="c2"/></spine>
</package>`
  );
  const chapter = (title, body) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head>
<body>
<h1>${title}</h1>
${body}
</body></html>`;
  // The script must never run: chapter markup is sanitised before it enters the page.
  put(
    "OEBPS/text/ch1.xhtml",
    chapter(
      "Глава первая",
      "<p>Снег лёг на крыши переплётной мастерской ещё до рассвета.</p>\n" +
        "<script>window.__epubScriptRan = true;</script>\n" +
        "<p>Мастер Ефим раскрыл книгу и замер.</p>"
    )
  );
  put("OEBPS/text/ch2.xhtml", chapter("Глава вторая", "<p>К полудню метель утихла.</p>"));
  const file = path.join(dir, "winter.epub");
  execFileSync("zip", ["-X0q", file, "mimetype"], { cwd: root });
  execFileSync("zip", ["-Xr9Dq", file, "META-INF", "OEBPS"], { cwd: root });
  return file;
}

const storyLines = [
  "Лесная сказка",
  "",
  "Жил-был ёжик, который боялся темноты.",
  "Каждый вечер он зажигал светлячков у своей норы.",
];

const name =
  "the whole journey: login, novel, text and manga chapters, download, restart, local files";
test(name, { timeout: 300_000, skip: withoutTestHooks() }, async (t) => {
  assert.ok(existsSync(seeder), `the demo seeding tool is not built: ${seeder}`);
  const work = testScratchDir(t, "mirevel-journey-");
  const dataHome = path.join(work, "data");
  mkdirSync(dataHome);
  rmSync(path.join(shots, "desktop_journey_failed.png"), { force: true });
  const db = await startTestDb();
  let app;
  // Each step needs the state the one before left: after a failure the rest are skipped.
  let broken = null;
  const step = (title, fn) =>
    t.test(title, { skip: broken ? `an earlier step failed: ${broken}` : false }, async () => {
      try {
        await fn();
      } catch (e) {
        broken = title;
        // What the window showed and the last answers, to tell a fault of the app from one here.
        await app?.screenshot(path.join(shots, "desktop_journey_failed.png")).catch(() => {});
        const tail = app
          ? app
              .ipcLines()
              .slice(-8)
              .map((l) => l.slice(0, 300))
          : [];
        e.message += `\nscreen: ${path.join(shots, "desktop_journey_failed.png")}\nlast answers:\n${tail.join("\n")}`;
        throw e;
      }
    });
  const shot = async (label) => {
    const file = path.join(shots, `desktop_journey_${label}.png`);
    await app.screenshot(file);
    return file;
  };
  try {
    execFileSync(seeder, [path.join(source, "demo/catalog.json")], {
      env: { ...process.env, MIREVEL_MONGODB_URI: db.uri },
      stdio: ["ignore", "pipe", "pipe"],
    });

    const epub = buildEpub(work);
    const story = path.join(work, "Лесная сказка.txt");
    writeFileSync(story, `${storyLines.join("\n")}\n`);
    const picks = path.join(work, "picks.txt");
    writeFileSync(picks, `${epub}\n${story}\n`);

    app = await startDesktopApp({
      dataHome,
      env: { MIREVEL_MONGODB_URI: db.uri, MIREVEL_TEST_PICKS: picks },
    });

    // Rendered text read in the page: the driver's element text comes back empty for the
    // line-clamped (-webkit-box) titles of the cards.
    const textsOf = (css) =>
      app.evaluate(
        (sel) =>
          Array.from(
            document.querySelectorAll(sel),
            // biome-ignore lint/performance/useDomNodeTextContent: the text as the view shows it
            (e) => e.innerText.trim()
          ),
        css
      );
    const textOf = async (css) => {
      const [first] = await textsOf(css);
      if (first === undefined) throw new Error(`no element matches ${css}`);
      return first;
    };
    const novelCard = async (title) => {
      await app.waitFor(".novels-grid .novel-card", { timeout: 60_000 });
      const titles = await textsOf(".novels-grid .novel-card .novel-title");
      const i = titles.indexOf(title);
      assert.ok(i >= 0, `no card for ${title} among ${titles.join(" | ")}`);
      return `.novels-grid > .novel-card:nth-child(${i + 1})`;
    };
    const chapterRow = (i) => `.chapters-list > .chapter-item:nth-child(${i + 1})`;
    const openNovel = async (novel, chapters) => {
      await app.click(await novelCard(novel.title));
      await app.waitFor(".novel-detail-view .chapters-list", { timeout: 60_000 });
      assert.equal(await textOf(".detail-title"), novel.title);
      assert.equal(await textOf(".detail-author"), `Автор: ${novel.author}`);
      assert.deepEqual(
        await textsOf(".chapters-list .chapter-title"),
        chapters.map((c) => c.title)
      );
    };

    await step("logging in with the demo account shows the seeded catalogue", async () => {
      await app.waitFor(".login-view .login-form", { timeout: 120_000 });
      await app.type("#username", "demo");
      await app.type("#password", "demo-reader");
      await shot("01_login");
      await app.click(".login-submit-btn");
      await app.waitFor(".catalog-view, .login-error", { timeout: 60_000 });
      if (await app.exists(".login-error"))
        assert.fail(`login refused: ${await textOf(".login-error")}`);
      assert.equal(await textOf(".profile-btn .username"), "demo");
      await novelCard(catalog.novels[0].title);
      const titles = await textsOf(".novels-grid .novel-card .novel-title");
      assert.deepEqual([...titles].sort(), catalog.novels.map((n) => n.title).sort());
      await shot("02_catalog");
    });

    const novel = novelNamed("The Lantern Keeper of Vell");
    const textChapters = chaptersOf(novel, catalog.chapters);

    await step(
      "a novel page lists its chapters and a text chapter reads as paragraphs",
      async () => {
        await openNovel(novel, textChapters);
        await shot("03_novel");
        await app.click(`${chapterRow(0)} .chapter-info-section`);
        await app.waitFor(".reader-view .text-reader p", { timeout: 60_000 });
        assert.equal(await textOf(".reader-title"), textChapters[0].title);
        const paragraphs = await textsOf(".text-reader p");
        const lines = textChapters[0].content.split("\n").filter((l) => l.trim());
        assert.equal(paragraphs.length, lines.length);
        assert.equal(paragraphs[0], firstLine(textChapters[0].content).trim());
        const prev = ".reader-controls .nav-btn:nth-child(1)";
        const next = ".reader-controls .nav-btn:nth-child(2)";
        assert.equal(
          await app.property(prev, "disabled"),
          true,
          "the first chapter has no previous one"
        );
        assert.equal(await app.property(next, "disabled"), false);
        await shot("04_text_chapter");
        // The next chapter is the second of the list.
        await app.click(next);
        await app.waitFor(async () => (await textOf(".reader-title")) === textChapters[1].title);
        assert.equal(await app.property(prev, "disabled"), false);
        await app.waitFor(".text-reader p", { timeout: 60_000 });
        assert.equal(
          (await textsOf(".text-reader p"))[0],
          firstLine(textChapters[1].content).trim()
        );
      }
    );

    await step("downloading a chapter marks it downloaded", async () => {
      await app.click(".reader-header .back-btn");
      await app.waitFor(".novel-detail-view .chapters-list", { timeout: 60_000 });
      await app.click(`${chapterRow(0)} .download-btn`);
      await app.waitFor(`${chapterRow(0)} .downloaded-badge`, { timeout: 60_000 });
      assert.equal(await textOf(`${chapterRow(0)} .downloaded-badge`), "✓ Скачано");
      assert.ok(
        await app.exists(`${chapterRow(1)} .download-btn`),
        "the other chapters stay undownloaded"
      );
      await shot("05_downloaded");
      await app.click(".novel-detail-view .back-btn");
      await app.waitFor(".catalog-view");
    });

    await step("a manga chapter shows its pages as images", async () => {
      const manga = catalog.novels.find((n) => n.type === "manga");
      const mangaChapters = chaptersOf(manga, catalog.manga_chapters);
      await openNovel(manga, mangaChapters);
      await app.click(`${chapterRow(0)} .chapter-info-section`);
      await app.waitFor(".reader-view .manga-reader img.manga-page", { timeout: 60_000 });
      assert.equal(await textOf(".reader-title"), mangaChapters[0].title);
      const expected = mangaChapters[0].pages;
      assert.equal((await app.findAll(".manga-reader img.manga-page")).length, expected.length);
      // Every page decoded into a real picture.
      const sizes = await app.waitFor(async () => {
        const s = await app.evaluate(() =>
          Array.from(document.querySelectorAll(".manga-reader img.manga-page"), (img) =>
            img.complete ? img.naturalWidth : 0
          )
        );
        return s.every((w) => w > 0) ? s : null;
      });
      assert.equal(sizes.length, expected.length);
      assert.equal(await app.attribute(".manga-reader img.manga-page", "src"), expected[0]);
      await shot("06_manga_chapter");
      await app.click(".reader-header .back-btn");
      await app.waitFor(".novel-detail-view");
      await app.click(".novel-detail-view .back-btn");
      await app.waitFor(".catalog-view");
    });

    await step(
      "after a restart the saved login opens the catalogue and the download is kept",
      async () => {
        await app.restart();
        assert.equal(app.ended, "window", "the app did not end when its window closed");
        await app.waitFor(".catalog-view .profile-btn", { timeout: 120_000 });
        assert.equal(await app.exists(".login-view"), false);
        assert.equal(await textOf(".profile-btn .username"), "demo");

        const file = path.join(dataHome, "com.farwhist.mirevel", "offline_storage.json");
        assert.ok(existsSync(file), `no offline library file at ${file}`);
        const stored = JSON.parse(readFileSync(file, "utf8"));
        const entry = stored.novels[oid(novel._id)];
        assert.ok(entry, `the novel is not in the offline library: ${Object.keys(stored.novels)}`);
        assert.equal(entry.title, novel.title);
        assert.deepEqual(
          entry.chapters.map((c) => c.id),
          [oid(textChapters[0]._id)]
        );
        assert.equal(entry.chapters[0].title, textChapters[0].title);
        assert.equal(entry.chapters[0].is_manga, false);
        assert.ok(entry.chapters[0].content.includes(firstLine(textChapters[0].content)));

        await shot("07_restarted_catalog");
        await openNovel(novel, textChapters);
        await app.waitFor(`${chapterRow(0)} .downloaded-badge`, { timeout: 60_000 });
        assert.ok(await app.exists(`${chapterRow(1)} .download-btn`));
        await shot("08_still_downloaded");
        await app.click(".novel-detail-view .back-btn");
        await app.waitFor(".catalog-view");
      }
    );

    await step("a local EPUB opens through the picker and reads its first chapter", async () => {
      await app.click(".local-file-btn");
      await app.waitFor(".local-file-view .pick-file-btn");
      await app.click(".pick-file-btn");
      await app.waitFor(".file-preview", { timeout: 60_000 });
      assert.equal(await textOf(".file-details h2"), "Зимний переплёт");
      assert.equal(await textOf(".file-details .author"), "Автор: Вера Полянская");
      assert.equal(await textOf(".file-details .format"), "Формат: epub");
      assert.equal(await textOf(".file-details .pages"), "Страниц/Глав: 2");
      await shot("09_epub_info");
      await app.click(".start-reading-btn");
      await app.waitFor(".reader-view .text-reader", { timeout: 60_000 });
      assert.equal(await textOf(".reader-title"), epub);
      const shown = await textOf(".text-reader");
      assert.match(shown, /Снег лёг на крыши переплётной мастерской ещё до рассвета\./);
      assert.match(shown, /Мастер Ефим раскрыл книгу и замер\./);
      assert.doesNotMatch(shown, /К полудню/, "only the first chapter is shown");
      assert.equal(await app.evaluate(() => window.__epubScriptRan === undefined), true);
      assert.equal(await app.exists(".text-reader script"), false);
      await shot("10_epub_reading");
      await app.click(".reader-header .back-btn");
      await app.waitFor(".local-file-view .pick-file-btn");
    });

    await step("a Russian text file opens through the picker and reads line by line", async () => {
      await app.click(".pick-file-btn");
      await app.waitFor(
        async () => (await textOf(".file-details h2").catch(() => "")) === "Лесная сказка",
        {
          timeout: 60_000,
        }
      );
      assert.equal(await textOf(".file-details .format"), "Формат: txt");
      await shot("11_text_file_info");
      await app.click(".start-reading-btn");
      await app.waitFor(".reader-view .text-reader p", { timeout: 60_000 });
      assert.equal(await textOf(".reader-title"), story);
      assert.deepEqual(
        await textsOf(".text-reader p"),
        storyLines.filter((l) => l)
      );
      await shot("12_text_file_reading");
    });

    await step("every command of the journey was answered without an error", async () => {
      const lines = app.ipcLines();
      const errors = lines.filter((l) => l.split(" ")[2] === "error");
      assert.deepEqual(errors, []);
      for (const command of [
        "login",
        "save_user_session",
        "load_saved_user",
        "fetch_online_novels",
        "fetch_novel_chapters",
        "fetch_chapter_content",
        "save_novel_for_offline",
        "download_chapter",
        "is_chapter_downloaded",
        "pick_file",
        "open_file",
        "read_epub_chapter",
        "read_text_file",
      ]) {
        assert.ok(
          lines.some((l) => l.split(" ")[1] === command),
          `${command} never reached the shell`
        );
      }
    });
    assert.equal(broken, null, `the journey stopped at: ${broken}`);
  } finally {
    try {
      if (app) await app.stop();
    } finally {
      await db.stop();
    }
  }
});
