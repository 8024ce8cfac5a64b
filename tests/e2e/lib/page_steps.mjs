// The steps that the hostile tables' page functions take inside the app. A page function is sent
// to the page as its source text and must stand alone, so page functions cannot share code by
// reference: withPageSteps(fn) makes a function whose source holds the steps as well, and hands
// them to `fn` as its second argument.

// Runs in the page: the steps, made anew for each call.
function pageSteps() {
  // Through the prototypes: markup that got in could shadow the document's own methods.
  const find = (sel) => Document.prototype.querySelector.call(document, sel);
  const findAll = (sel) => [...Document.prototype.querySelectorAll.call(document, sel)];
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (fn, ms = 20000) => {
    for (const end = Date.now() + ms; ; await sleep(20)) {
      const v = fn();
      if (v) return v;
      if (Date.now() > end) return null;
    }
  };
  const press = (el) =>
    el?.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, view: window }));
  // Back to the catalogue from wherever the last step left the app, then to the local files; the
  // picker hands over its next file, whose preview (titled `preview`) starts reading it. Resolves
  // with null, or with what did not show.
  const readNextLocalFile = async (preview) => {
    const pick = await until(() => {
      const b = find(".pick-file-btn");
      if (b) return !b.disabled && b;
      if (find(".catalog-view")) press(find(".local-file-btn"));
      else press(find(".back-btn"));
      return null;
    });
    if (!pick) return "no pick button";
    press(pick);
    const start = await until(
      () => find(".file-details h2")?.textContent === preview && find(".start-reading-btn")
    );
    if (!start) return `no preview of ${preview}`;
    press(start);
    return null;
  };
  // Opens the reader on one document: 'reader', a chapter titled `chapter` of the novel titled
  // `novel` (from the catalogue or the chapter list, wherever the last step left the app); else
  // the picker's next file, whose preview is titled `preview`. Resolves with null once the text
  // reader shows the heading `heading` and its pictures have loaded, or with what did not show.
  const openReader = async ({ step, novel, chapter, preview, heading }) => {
    if (step === "reader") {
      const row = await until(() => {
        const r = findAll(".chapter-item .chapter-info-section").find(
          (s) => s.querySelector(".chapter-title")?.textContent === chapter
        );
        if (r) return r;
        if (find(".catalog-view"))
          press(findAll(".novel-card").find((c) => c.textContent.includes(novel)));
        return null;
      });
      if (!row) return `no row ${chapter}`;
      press(row);
    } else {
      const failed = await readNextLocalFile(preview);
      if (failed) return failed;
    }
    const shown = await until(
      () => find(".reader-title")?.textContent === heading && find(".reader-content > .text-reader")
    );
    if (!shown) return `no text reader for ${heading}: ${find(".reader-content")?.textContent}`;
    await until(() => findAll(".text-reader img").every((i) => i.complete), 3000);
    return null;
  };
  // Resolves once the view that the reader was opened from shows again (true), or false.
  const cameBack = async ({ step }) => {
    const want = step === "reader" ? ".novel-detail-view" : ".local-file-view";
    return Boolean(await until(() => find(want) && !find(".reader-view"), 10000));
  };
  return { find, findAll, sleep, until, press, readNextLocalFile, openReader, cameBack };
}

// `fn(arg, steps)` as a page function of one argument.
export function withPageSteps(fn) {
  return new Function("arg", `return (${fn})(arg, (${pageSteps})());`);
}
