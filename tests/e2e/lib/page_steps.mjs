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
  const press = (el) => el && el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  // Back to the catalogue from wherever the last step left the app, then to the local files; the
  // picker hands over its next file, whose preview (titled `preview`) starts reading it. Resolves
  // with null, or with what did not show.
  const readNextLocalFile = async (preview) => {
    const pick = await until(() => {
      const b = find('.pick-file-btn');
      if (b) return !b.disabled && b;
      if (find('.catalog-view')) press(find('.local-file-btn'));
      else press(find('.back-btn'));
      return null;
    });
    if (!pick) return 'no pick button';
    press(pick);
    const start = await until(() => find('.file-details h2')?.textContent === preview && find('.start-reading-btn'));
    if (!start) return `no preview of ${preview}`;
    press(start);
    return null;
  };
  return { find, findAll, sleep, until, press, readNextLocalFile };
}

// `fn(arg, steps)` as a page function of one argument.
export function withPageSteps(fn) {
  return new Function('arg', `return (${fn})(arg, (${pageSteps})());`);
}
