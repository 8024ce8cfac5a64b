// The local-file pages in Chromium against the fake shell: picking (cancel, failures, metadata
// with a cover from Base64 bytes), and reading by format, with the archive and PDF messages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openApp, answer, callsOf, texts, shot } from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// A 2x3 PNG, as the back end would send a cover: Base64 bytes without a type.
const png =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAFklEQVR4nGP4z8DAwMDAwMDwn4GBAQAp+gP9+8Vx6QAAAABJRU5ErkJggg==";

function meta(extra = {}) {
  return {
    id: null,
    title: "Моя книга",
    author: "Неизвестно",
    cover_image: null,
    page_count: 3,
    format: "txt",
    ...extra,
  };
}

async function toLocalFiles() {
  const app = await openApp(browser);
  await app.page.click(".local-file-btn");
  await app.page.waitForSelector(".local-file-view");
  return app;
}

// Picks `path`, answers open_file with `info`, and opens the reader page.
async function readFile(page, s, path, info) {
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", path);
  await answer(page, s, "open_file", info);
  await page.waitForSelector(".file-preview");
  await page.click(".start-reading-btn");
  await page.waitForSelector(".reader-view");
}

test("local files: empty state, busy button, cancel, failures, preview with cover", async () => {
  const { page, s } = await toLocalFiles();
  assert.equal(await page.textContent(".detail-header h2"), "Локальные файлы");
  assert.equal(await page.textContent(".file-picker-section h3"), "Выберите файл для чтения");
  assert.equal(
    await page.textContent(".supported-formats"),
    "Поддерживаемые форматы: .txt, .epub, .html, .cbz, .zip, .pdf"
  );
  assert.equal(await page.textContent(".pick-file-btn"), "📁 Выбрать файл");
  assert.equal(await page.textContent(".empty-state .empty-icon"), "📚");
  assert.equal(await page.textContent(".empty-state p"), "Выберите файл для начала чтения");
  await shot(page, "local-files");

  // Busy while the dialog is open; a cancel leaves the page as it was.
  await page.click(".pick-file-btn");
  assert.equal(await page.textContent(".pick-file-btn"), "Загрузка...");
  assert.equal(await page.isDisabled(".pick-file-btn"), true);
  assert.equal((await callsOf(s, "pick_file"))[0].args, null);
  await s.resolve("pick_file", null);
  await page.waitForFunction(() => !document.querySelector(".pick-file-btn").disabled);
  assert.equal(await page.textContent(".pick-file-btn"), "📁 Выбрать файл");
  assert.ok(await page.$(".empty-state"));

  // The dialog fails.
  await page.click(".pick-file-btn");
  await s.reject("pick_file", "dialog unavailable");
  await page.waitForSelector(".error-message");
  assert.equal(await page.textContent(".error-message"), "Ошибка выбора файла: dialog unavailable");

  assert.ok(await page.$(".local-file-content > .empty-state"));

  // open_file fails with no earlier file: the loading box only while it runs, then the error
  // alone, without a loading box for a file that will never come.
  const fileBlock = () =>
    page.$$eval(".local-file-content > *", (els) => els.map((e) => e.className));
  await page.click(".pick-file-btn");
  assert.equal(await page.$(".error-message"), null);
  await answer(page, s, "pick_file", "/home/r/book.txt");
  await page.waitForSelector(".local-file-content > .loading");
  assert.equal(
    await page.textContent(".local-file-content > .loading"),
    "Загрузка информации о файле..."
  );
  assert.deepEqual((await callsOf(s, "open_file"))[0].args, { path: "/home/r/book.txt" });
  await s.reject("open_file", "Failed to open file: No such file or directory");
  await page.waitForSelector(".error-message");
  assert.equal(
    await page.textContent(".error-message"),
    "Ошибка чтения файла: Failed to open file: No such file or directory"
  );
  assert.deepEqual(await fileBlock(), ["file-picker-section"]);
  assert.equal(await page.isDisabled(".pick-file-btn"), false);
  await shot(page, "local-files-error");
  // Cancelling the next dialog clears the error and leaves no stale loading text behind.
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", null);
  await page.waitForFunction(() => !document.querySelector(".pick-file-btn").disabled);
  assert.equal(await page.$(".error-message"), null);
  assert.deepEqual(await fileBlock(), ["file-picker-section", "empty-state"]);
  // A reply that cannot be read as file information fails the same way.
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", "/home/r/odd.txt");
  await answer(page, s, "open_file", { title: "no other keys" });
  await page.waitForSelector(".error-message");
  assert.match(await page.textContent(".error-message"), /^Ошибка чтения файла: .+/);
  assert.deepEqual(await fileBlock(), ["file-picker-section"]);

  // Success: the preview, the cover as a data URL that really decodes.
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", "/home/r/a.epub");
  await answer(
    page,
    s,
    "open_file",
    meta({
      title: "Книга <b>1</b>",
      author: "Кто-то",
      cover_image: png,
      page_count: 12,
      format: "epub",
    })
  );
  await page.waitForSelector(".file-preview");
  assert.equal(await page.$(".error-message"), null);
  assert.equal(await page.textContent(".file-preview h3"), "Информация о файле");
  assert.equal(await page.textContent(".file-details h2"), "Книга <b>1</b>");
  assert.deepEqual(await texts(page, ".file-details p"), [
    "Автор: Кто-то",
    "Формат: epub",
    "Страниц/Глав: 12",
  ]);
  const img = await page.$eval(".file-cover img", (e) =>
    e.decode().then(() => [e.getAttribute("src"), e.alt, e.naturalWidth, e.naturalHeight])
  );
  assert.deepEqual(img, [`data:image/png;base64,${png}`, "Книга <b>1</b>", 2, 3]);
  assert.equal(await page.textContent(".start-reading-btn"), "Начать чтение");
  await shot(page, "local-files-preview");

  // A later file that cannot be opened keeps the shown preview, also after a cancelled dialog;
  // reading opens the shown file.
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", "/home/r/broken.pdf");
  await answer(page, s, "open_file", "Unsupported", false);
  await page.waitForSelector(".error-message");
  assert.equal(await page.textContent(".file-details h2"), "Книга <b>1</b>");
  assert.deepEqual(await fileBlock(), ["file-picker-section", "file-preview"]);
  await page.click(".pick-file-btn");
  await answer(page, s, "pick_file", null);
  await page.waitForFunction(() => !document.querySelector(".pick-file-btn").disabled);
  assert.deepEqual(await fileBlock(), ["file-picker-section", "file-preview"]);
  await page.click(".start-reading-btn");
  await page.waitForSelector(".reader-view");
  assert.equal(await page.textContent(".reader-title"), "/home/r/a.epub");
  assert.deepEqual((await callsOf(s, "read_epub_chapter"))[0].args, {
    path: "/home/r/a.epub",
    chapterIndex: 0,
  });
  // Back shows an empty local-file page again.
  await page.click(".back-btn");
  await page.waitForSelector(".local-file-view .empty-state");
  await page.click(".back-btn");
  await page.waitForSelector(".catalog-view");
  await page.done();
});

test("local reader: text, html whole, epub content, failures, archive and PDF messages", async () => {
  const { page, s } = await toLocalFiles();
  const cases = [
    {
      path: "/t/a.txt",
      format: "txt",
      cmd: "read_text_file",
      answer: "Один\n\n  \nДва <u>три</u>\r\n",
      check: async () => {
        assert.deepEqual(await texts(page, ".text-reader > div > p"), ["Один", "Два три\n"]);
        await shot(page, "local-reader-text");
      },
    },
    {
      path: "/t/b.htm",
      format: "html",
      cmd: "read_text_file",
      answer: "<h1>Заголовок</h1>\n<p>Абзац</p>\n\n<p>Ещё</p>",
      check: async () => {
        assert.equal(
          await page.$eval(".text-reader > div", (e) => e.innerHTML),
          "<h1>Заголовок</h1>\n<p>Абзац</p>\n\n<p>Ещё</p>"
        );
      },
    },
    {
      path: "/t/c.epub",
      format: "epub",
      cmd: "read_epub_chapter",
      answer: { title: "Глава", content: "<p>Из книги</p>\n<p>Вторая</p>" },
      check: async () => {
        // Wrapped line by line like text; the parser closes the outer <p> before an inner one.
        assert.equal(
          await page.$eval(".text-reader > div", (e) => e.innerHTML),
          "<p></p><p>Из книги</p><p></p><p></p><p>Вторая</p><p></p>"
        );
      },
    },
    {
      path: "/t/d.epub",
      format: "epub",
      cmd: "read_epub_chapter",
      answer: { title: "без текста" },
      check: async () =>
        assert.equal(await page.textContent(".reader-content .empty"), "Нет содержимого"),
    },
    {
      path: "/t/e.epub",
      format: "epub",
      cmd: "read_epub_chapter",
      answer: "Failed to parse EPUB",
      ok: false,
      check: async () => {
        assert.equal(await page.textContent(".reader-content .error h3"), "Ошибка");
        assert.equal(
          await page.textContent(".reader-content .error p"),
          "Ошибка чтения EPUB: Failed to parse EPUB"
        );
      },
    },
    {
      path: "/t/f.txt",
      format: "txt",
      cmd: "read_text_file",
      answer: "Invalid UTF-8",
      ok: false,
      check: async () => {
        assert.equal(
          await page.textContent(".reader-content .error p"),
          "Ошибка чтения: Invalid UTF-8"
        );
        await shot(page, "local-reader-error");
      },
    },
    {
      path: "/t/g.txt",
      format: "txt",
      cmd: "read_text_file",
      answer: 42,
      check: async () =>
        assert.match(
          await page.textContent(".reader-content .error p"),
          /^Ошибка чтения: invalid type/
        ),
    },
    {
      path: "/t/h.zip",
      format: "cbz",
      check: async () => {
        assert.equal(
          await page.textContent(".reader-content .error p"),
          "Чтение манги из архивов пока не реализовано"
        );
        await shot(page, "local-reader-archive");
      },
    },
    {
      path: "/t/i.pdf",
      format: "pdf",
      check: async () => {
        assert.equal(await page.textContent(".reader-content .error h3"), "Ошибка");
        assert.equal(
          await page.textContent(".reader-content .error p"),
          "Чтение PDF пока не реализовано"
        );
        await shot(page, "local-reader-pdf");
      },
    },
  ];
  for (const c of cases) {
    const before = (await s.calls()).length;
    await readFile(page, s, c.path, meta({ format: c.format }));
    assert.equal(await page.textContent(".reader-title"), c.path);
    const paged = c.format === "cbz" || c.format === "pdf";
    if (c.cmd) {
      assert.equal(await page.textContent(".reader-content .loading"), "Загрузка файла...");
      const sent = (await s.calls()).slice(before).filter((x) => x.cmd === c.cmd);
      assert.equal(sent.length, 1, c.path);
      assert.equal(sent[0].args.path, c.path);
      await answer(page, s, c.cmd, c.answer, c.ok ?? true);
      await page.waitForFunction(() => !document.querySelector(".reader-content .loading"));
    } else {
      // No call for these formats, and no loading box.
      const sent = (await s.calls()).slice(before).map((x) => x.cmd);
      assert.deepEqual(sent, ["pick_file", "open_file"], c.path);
      assert.equal(await page.$(".reader-content .loading"), null);
    }
    // Page controls: only in page mode, page 1 of 0, both disabled.
    if (paged) {
      const controls = await page.$eval(".reader-controls > div", (d) =>
        [...d.children].map((e) => [e.tagName, e.className, e.textContent, e.disabled ?? null])
      );
      assert.deepEqual(controls, [
        ["BUTTON", "", "← Предыдущая", true],
        ["SPAN", "", " Страница 1 / 0", null],
        ["BUTTON", "", "Следующая →", true],
      ]);
    } else {
      assert.equal(await page.$eval(".reader-controls", (e) => e.innerHTML), "<span></span>");
    }
    await c.check();
    await page.click(".back-btn");
    await page.waitForSelector(".local-file-view .empty-state");
  }
  await page.done();
});
