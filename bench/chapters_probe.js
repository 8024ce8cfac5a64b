// Put into every page of the chapter-list benchmark (bench/chapters_bench.mjs) at document start:
// the app's page and the plain page, in Chromium (an init script) and in the window
// (MIREVEL_TEST_SCRIPT). It wraps fetch, through which the shell's bridge carries every command,
// to count the calls of each command and to note when each answer's text has come into the page
// (the moment the bridge's response.text() resolves). The benchmark drives the scenarios below
// with short script calls: `run` starts one, and its outcome appears in `results` under its name.
// Every time is performance.now() of the page.
(() => {
  if (window.__bench) return;
  var B = { started: {}, arrived: [], results: {} };
  window.__bench = B;
  var now = () => performance.now();
  var nameOf = (input) => {
    var url = String(input && input.url !== undefined ? input.url : input).split("?")[0];
    return decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
  };
  var painted = () =>
    new Promise((resolve) => {
      requestAnimationFrame(() => {
        requestAnimationFrame(resolve);
      });
    });
  var realFetch = window.fetch;
  window.fetch = function (...args) {
    var name = nameOf(args[0]);
    B.started[name] = (B.started[name] || 0) + 1;
    // The chapter list's answer is held until the page has been painted since the call, so
    // that the app's figure is the list's build alone and not also the first paint of the
    // view that asked for it (the plain page's view is already there).
    var held = name === "fetch_novel_chapters" ? painted() : null;
    return realFetch
      .apply(this, args)
      .then((response) => (held ? held.then(() => response) : response))
      .then((response) => {
        var text = response.text;
        response.text = () =>
          text.call(response).then((t) => {
            B.arrived.push([name, now()]);
            return t;
          });
        return response;
      });
  };
  B.count = (name) => B.started[name] || 0;
  B.arrivals = (name) => B.arrived.filter((a) => a[0] === name).length;
  B.lastArrival = (name) => {
    for (let i = B.arrived.length - 1; i >= 0; i--)
      if (B.arrived[i][0] === name) return B.arrived[i][1];
    return NaN;
  };
  var sleep = (ms) =>
    new Promise((r) => {
      setTimeout(r, ms);
    });
  var until = async (what, condition, ms) => {
    var end = now() + (ms || 120000);
    while (!condition()) {
      if (now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  };
  // Resolves once a `.chapters-list` other than the one shown now is in the document and
  // `check(list)` holds for it, and two animation frames later (the frame after it was painted).
  B.nextList = (check) => {
    var before = document.querySelector(".chapters-list");
    return new Promise((resolve) => {
      var observer = new MutationObserver(() => {
        var list = document.querySelector(".chapters-list");
        if (!list || list === before || !check(list)) return;
        observer.disconnect();
        var seen = now();
        requestAnimationFrame(() => {
          requestAnimationFrame(() => {
            resolve({ seen: seen, painted: now() });
          });
        });
      });
      observer.observe(document, { childList: true, subtree: true });
    });
  };
  var actions = (row) => row.lastElementChild.firstElementChild;
  var downloaded = (row) => !!row && actions(row).className === "downloaded-badge";
  var allDownloaded = (list) =>
    downloaded(list.firstElementChild) && downloaded(list.lastElementChild);
  var invoke = (cmd, args) => window.__MIREVEL__.invoke(cmd, args);
  // A text's FNV-1a hash, to compare two pages' markup without carrying it out of the page.
  var hash = (text) => {
    var h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
    return `${(h >>> 0).toString(16)}:${text.length}`;
  };
  // The whole view's and the chapter section's.
  B.viewHash = () => {
    var view = document.querySelector(".novel-detail-view");
    var section = document.querySelector(".chapters-section");
    return { view: view && hash(view.outerHTML), section: section && hash(section.outerHTML) };
  };

  // The app's page.
  var app = {
    skipLogin: async () => {
      await until(
        "the login view",
        () => document.querySelector(".skip-login-btn") || document.querySelector(".catalog-view")
      );
      var skip = document.querySelector(".skip-login-btn");
      if (skip) skip.click();
      await until("the catalogue", () => document.querySelector(".catalog-view .novel-card"));
    },
    // Opens the novel titled `title` and times the list's first build, from the answer to the
    // list painted; with `all`, every chapter is downloaded, and the rebuild that the last check
    // brings is timed too, from that answer. Returns once the view's checks have all answered.
    open: async (a) => {
      var card = Array.prototype.find.call(
        document.querySelectorAll(".novel-card"),
        (c) => c.querySelector(".novel-title").textContent === a.title
      );
      if (!card) throw new Error(`no card titled ${a.title}`);
      var checks = B.arrivals("is_chapter_downloaded");
      var first = B.nextList((l) => l.childElementCount === a.rows);
      card.click();
      var built = await first;
      var out = {
        build: built.painted - B.lastArrival("fetch_novel_chapters"),
        firstHash: B.viewHash(),
      };
      if (a.all) {
        const again = await B.nextList(allDownloaded);
        out.rebuild = again.painted - B.lastArrival("is_chapter_downloaded");
      }
      await until(
        "the downloaded checks",
        () => B.arrivals("is_chapter_downloaded") - checks >= a.rows,
        600000
      );
      out.checks = B.arrivals("is_chapter_downloaded") - checks;
      out.hash = B.viewHash();
      return out;
    },
    back: async () => {
      document.querySelector(".back-btn").click();
      await until("the catalogue", () => document.querySelector(".catalog-view .novel-card"));
    },
    // Leaves a list while its checks run: the calls made in the 3 s after, and in the 3 s after
    // opening it again.
    leave: async (a) => {
      var card = Array.prototype.find.call(
        document.querySelectorAll(".novel-card"),
        (c) => c.querySelector(".novel-title").textContent === a.title
      );
      var shown = B.nextList((l) => l.childElementCount === a.rows);
      card.click();
      await shown;
      var from = B.count("is_chapter_downloaded");
      await until("some checks", () => B.count("is_chapter_downloaded") - from >= 100);
      await app.back();
      var gone = B.count("is_chapter_downloaded");
      await sleep(3000);
      var afterLeaving = B.count("is_chapter_downloaded") - gone;
      card = Array.prototype.find.call(
        document.querySelectorAll(".novel-card"),
        (c) => c.querySelector(".novel-title").textContent === a.title
      );
      shown = B.nextList((l) => l.childElementCount === a.rows);
      card.click();
      await shown;
      var reopened = B.count("is_chapter_downloaded");
      await sleep(3000);
      return {
        afterLeaving: afterLeaving,
        afterReopening: B.count("is_chapter_downloaded") - reopened,
      };
    },
    // The skeleton that the plain page fills: the page's style sheets and the app's markup with
    // the chapter section still loading.
    skeleton: () => {
      var sheets = Array.prototype.filter
        .call(document.styleSheets, (s) => s.ownerNode && s.ownerNode.tagName === "LINK")
        .map((s) => Array.prototype.map.call(s.cssRules, (r) => r.cssText).join("\n"));
      var root = document.querySelector(".app").cloneNode(true);
      var section = root.querySelector(".chapters-section");
      section.replaceChild(document.createElement("div"), section.lastChild);
      section.lastChild.className = "loading";
      section.lastChild.textContent = "Загрузка глав...";
      return { css: sheets.join("\n"), markup: root.outerHTML };
    },
  };

  // Times a download click on row `k`, from the click to the row painted as downloaded.
  var download = async (a) => {
    var list = document.querySelector(".chapters-list");
    var button = list.children[a.k].querySelector(".download-btn");
    if (!button) throw new Error(`row ${a.k} has no download button`);
    var done = B.nextList((l) => downloaded(l.children[a.k]));
    var start = now();
    button.click();
    var r = await done;
    return { click: r.painted - start, hash: B.viewHash() };
  };
  app.download = download;

  // The plain page: the same markup, made with one innerHTML per build, after the same calls.
  var escapeMarkup = (s) =>
    s
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/\u00a0/g, "&nbsp;");
  var plain = {
    list: [],
    downloaded: new Set(),
    downloading: null,
    render: () => {
      var out = ['<h2>Главы</h2><div class="chapters-list">'];
      for (let i = 0; i < plain.list.length; i++) {
        const c = plain.list[i];
        const action = plain.downloaded.has(c.id)
          ? '<span class="downloaded-badge">✓ Скачано</span>'
          : plain.downloading === c.id
            ? '<span class="downloading-badge">⏳ Загрузка...</span>'
            : '<button class="download-btn">⬇ Скачать</button>';
        out.push(
          '<div class="chapter-item"><div class="chapter-info-section"><div class="chapter-number">Гл. ' +
            escapeMarkup(c.chapter) +
            '</div><div class="chapter-title">' +
            escapeMarkup(c.title) +
            "</div>" +
            (c.is_paid ? '<span class="paid-badge">💎</span>' : "<span></span>") +
            '</div><div class="chapter-actions">' +
            action +
            "</div></div>"
        );
      }
      out.push("</div>");
      document.querySelector(".chapters-section").innerHTML = out.join("");
    },
    show: async (a) => {
      var style = document.createElement("style");
      style.textContent = a.css;
      document.head.appendChild(style);
      document.body.innerHTML = a.markup;
      plain.novels = await invoke("fetch_online_novels", { mongoUri: "" });
      document.querySelector(".chapters-section").addEventListener("click", (e) => {
        var button = e.target.closest(".download-btn");
        if (!button) return;
        var row = button.closest(".chapter-item");
        var id = plain.list[Array.prototype.indexOf.call(row.parentNode.children, row)].id;
        plain.downloading = id;
        plain.render();
        var novel = plain.novels.find((n) => n._id === plain.novelId);
        var fetchChapter = () =>
          invoke("download_chapter", {
            mongoUri: "",
            novelId: plain.novelId,
            chapterId: id,
            isManga: false,
          });
        invoke("save_novel_for_offline", { novel: novel })
          .then(fetchChapter, fetchChapter)
          .then(() => {
            plain.downloaded.add(id);
            plain.downloading = null;
            plain.render();
          });
      });
    },
    open: async (a) => {
      plain.novelId = a.novelId;
      plain.downloaded = new Set();
      var first = B.nextList((l) => l.childElementCount === a.rows);
      plain.list = await invoke("fetch_novel_chapters", { mongoUri: "", novelId: a.novelId });
      plain.render();
      var built = await first;
      var out = {
        build: built.painted - B.lastArrival("fetch_novel_chapters"),
        firstHash: B.viewHash(),
      };
      if (a.all) {
        // The same checks as the app's, one at a time, before the same rebuild.
        const again = B.nextList(allDownloaded);
        for (let i = 0; i < plain.list.length; i++) {
          const c = plain.list[i];
          if (await invoke("is_chapter_downloaded", { novelId: a.novelId, chapterId: c.id }))
            plain.downloaded.add(c.id);
        }
        plain.render();
        out.rebuild = (await again).painted - B.lastArrival("is_chapter_downloaded");
      }
      out.hash = B.viewHash();
      return out;
    },
    download: download,
  };

  B.scenarios = { app: app, plain: plain };
  B.run = (name, side, scenario, args) => {
    B.results[name] = null;
    Promise.resolve()
      .then(() => B.scenarios[side][scenario](args || {}))
      .then(
        (v) => {
          B.results[name] = { ok: true, value: v === undefined ? null : v };
        },
        (e) => {
          B.results[name] = { ok: false, value: String(e?.stack || e) };
        }
      );
    return true;
  };
  // Times one command call from the page, from the call to the parsed answer.
  B.time = async (cmd, args) => {
    var start = now();
    var v = await invoke(cmd, args);
    return { ms: now() - start, size: JSON.stringify(v).length };
  };
})();
