// Put into every page of the chapter-list benchmark (bench/chapters_bench.mjs) at document start:
// the app's page and the plain page, in Chromium (an init script) and in the window
// (MIREVEL_TEST_SCRIPT). It wraps fetch, through which the shell's bridge carries every command,
// to count the calls of each command and to note when each answer's text has come into the page
// (the moment the bridge's response.text() resolves). The benchmark drives the scenarios below
// with short script calls: `run` starts one, and its outcome appears in `results` under its name.
// Every time is performance.now() of the page.
(function () {
  if (window.__bench) return;
  var B = (window.__bench = { started: {}, arrived: [], results: {} });
  var now = function () {
    return performance.now();
  };
  var nameOf = function (input) {
    var url = String(input && input.url !== undefined ? input.url : input).split("?")[0];
    return decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
  };
  var painted = function () {
    return new Promise(function (resolve) {
      requestAnimationFrame(function () {
        requestAnimationFrame(resolve);
      });
    });
  };
  var realFetch = window.fetch;
  window.fetch = function (input) {
    var name = nameOf(input);
    B.started[name] = (B.started[name] || 0) + 1;
    // The chapter list's answer is held until the page has been painted since the call, so
    // that the app's figure is the list's build alone and not also the first paint of the
    // view that asked for it (the plain page's view is already there).
    var held = name === "fetch_novel_chapters" ? painted() : null;
    return realFetch
      .apply(this, arguments)
      .then(function (response) {
        return held
          ? held.then(function () {
              return response;
            })
          : response;
      })
      .then(function (response) {
        var text = response.text;
        response.text = function () {
          return text.call(response).then(function (t) {
            B.arrived.push([name, now()]);
            return t;
          });
        };
        return response;
      });
  };
  B.count = function (name) {
    return B.started[name] || 0;
  };
  B.arrivals = function (name) {
    return B.arrived.filter(function (a) {
      return a[0] === name;
    }).length;
  };
  B.lastArrival = function (name) {
    for (var i = B.arrived.length - 1; i >= 0; i--)
      if (B.arrived[i][0] === name) return B.arrived[i][1];
    return NaN;
  };
  var sleep = function (ms) {
    return new Promise(function (r) {
      setTimeout(r, ms);
    });
  };
  var until = async function (what, condition, ms) {
    var end = now() + (ms || 120000);
    while (!condition()) {
      if (now() > end) throw new Error("timed out waiting for " + what);
      await sleep(5);
    }
  };
  // Resolves once a `.chapters-list` other than the one shown now is in the document and
  // `check(list)` holds for it, and two animation frames later (the frame after it was painted).
  B.nextList = function (check) {
    var before = document.querySelector(".chapters-list");
    return new Promise(function (resolve) {
      var observer = new MutationObserver(function () {
        var list = document.querySelector(".chapters-list");
        if (!list || list === before || !check(list)) return;
        observer.disconnect();
        var seen = now();
        requestAnimationFrame(function () {
          requestAnimationFrame(function () {
            resolve({ seen: seen, painted: now() });
          });
        });
      });
      observer.observe(document, { childList: true, subtree: true });
    });
  };
  var actions = function (row) {
    return row.lastElementChild.firstElementChild;
  };
  var downloaded = function (row) {
    return !!row && actions(row).className === "downloaded-badge";
  };
  var allDownloaded = function (list) {
    return downloaded(list.firstElementChild) && downloaded(list.lastElementChild);
  };
  var invoke = function (cmd, args) {
    return window.__MIREVEL__.invoke(cmd, args);
  };
  // A text's FNV-1a hash, to compare two pages' markup without carrying it out of the page.
  var hash = function (text) {
    var h = 0x811c9dc5;
    for (var i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
    return (h >>> 0).toString(16) + ":" + text.length;
  };
  // The whole view's and the chapter section's.
  B.viewHash = function () {
    var view = document.querySelector(".novel-detail-view");
    var section = document.querySelector(".chapters-section");
    return { view: view && hash(view.outerHTML), section: section && hash(section.outerHTML) };
  };

  // The app's page.
  var app = {
    skipLogin: async function () {
      await until("the login view", function () {
        return document.querySelector(".skip-login-btn") || document.querySelector(".catalog-view");
      });
      var skip = document.querySelector(".skip-login-btn");
      if (skip) skip.click();
      await until("the catalogue", function () {
        return document.querySelector(".catalog-view .novel-card");
      });
    },
    // Opens the novel titled `title` and times the list's first build, from the answer to the
    // list painted; with `all`, every chapter is downloaded, and the rebuild that the last check
    // brings is timed too, from that answer. Returns once the view's checks have all answered.
    open: async function (a) {
      var card = Array.prototype.find.call(document.querySelectorAll(".novel-card"), function (c) {
        return c.querySelector(".novel-title").textContent === a.title;
      });
      if (!card) throw new Error("no card titled " + a.title);
      var checks = B.arrivals("is_chapter_downloaded");
      var first = B.nextList(function (l) {
        return l.childElementCount === a.rows;
      });
      card.click();
      var built = await first;
      var out = {
        build: built.painted - B.lastArrival("fetch_novel_chapters"),
        firstHash: B.viewHash(),
      };
      if (a.all) {
        var again = await B.nextList(allDownloaded);
        out.rebuild = again.painted - B.lastArrival("is_chapter_downloaded");
      }
      await until(
        "the downloaded checks",
        function () {
          return B.arrivals("is_chapter_downloaded") - checks >= a.rows;
        },
        600000
      );
      out.checks = B.arrivals("is_chapter_downloaded") - checks;
      out.hash = B.viewHash();
      return out;
    },
    back: async function () {
      document.querySelector(".back-btn").click();
      await until("the catalogue", function () {
        return document.querySelector(".catalog-view .novel-card");
      });
    },
    // Leaves a list while its checks run: the calls made in the 3 s after, and in the 3 s after
    // opening it again.
    leave: async function (a) {
      var card = Array.prototype.find.call(document.querySelectorAll(".novel-card"), function (c) {
        return c.querySelector(".novel-title").textContent === a.title;
      });
      var shown = B.nextList(function (l) {
        return l.childElementCount === a.rows;
      });
      card.click();
      await shown;
      var from = B.count("is_chapter_downloaded");
      await until("some checks", function () {
        return B.count("is_chapter_downloaded") - from >= 100;
      });
      await app.back();
      var gone = B.count("is_chapter_downloaded");
      await sleep(3000);
      var afterLeaving = B.count("is_chapter_downloaded") - gone;
      card = Array.prototype.find.call(document.querySelectorAll(".novel-card"), function (c) {
        return c.querySelector(".novel-title").textContent === a.title;
      });
      shown = B.nextList(function (l) {
        return l.childElementCount === a.rows;
      });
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
    skeleton: function () {
      var sheets = Array.prototype.filter
        .call(document.styleSheets, function (s) {
          return s.ownerNode && s.ownerNode.tagName === "LINK";
        })
        .map(function (s) {
          return Array.prototype.map
            .call(s.cssRules, function (r) {
              return r.cssText;
            })
            .join("\n");
        });
      var root = document.querySelector(".app").cloneNode(true);
      var section = root.querySelector(".chapters-section");
      section.replaceChild(document.createElement("div"), section.lastChild);
      section.lastChild.className = "loading";
      section.lastChild.textContent = "Загрузка глав...";
      return { css: sheets.join("\n"), markup: root.outerHTML };
    },
  };

  // Times a download click on row `k`, from the click to the row painted as downloaded.
  var download = async function (a) {
    var list = document.querySelector(".chapters-list");
    var button = list.children[a.k].querySelector(".download-btn");
    if (!button) throw new Error("row " + a.k + " has no download button");
    var done = B.nextList(function (l) {
      return downloaded(l.children[a.k]);
    });
    var start = now();
    button.click();
    var r = await done;
    return { click: r.painted - start, hash: B.viewHash() };
  };
  app.download = download;

  // The plain page: the same markup, made with one innerHTML per build, after the same calls.
  var escape = function (s) {
    return s
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/\u00a0/g, "&nbsp;");
  };
  var plain = {
    list: [],
    downloaded: new Set(),
    downloading: null,
    render: function () {
      var out = ['<h2>Главы</h2><div class="chapters-list">'];
      for (var i = 0; i < plain.list.length; i++) {
        var c = plain.list[i];
        var action = plain.downloaded.has(c.id)
          ? '<span class="downloaded-badge">✓ Скачано</span>'
          : plain.downloading === c.id
            ? '<span class="downloading-badge">⏳ Загрузка...</span>'
            : '<button class="download-btn">⬇ Скачать</button>';
        out.push(
          '<div class="chapter-item"><div class="chapter-info-section"><div class="chapter-number">Гл. ' +
            escape(c.chapter) +
            '</div><div class="chapter-title">' +
            escape(c.title) +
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
    show: async function (a) {
      var style = document.createElement("style");
      style.textContent = a.css;
      document.head.appendChild(style);
      document.body.innerHTML = a.markup;
      plain.novels = await invoke("fetch_online_novels", { mongoUri: "" });
      document.querySelector(".chapters-section").addEventListener("click", function (e) {
        var button = e.target.closest(".download-btn");
        if (!button) return;
        var row = button.closest(".chapter-item");
        var id = plain.list[Array.prototype.indexOf.call(row.parentNode.children, row)].id;
        plain.downloading = id;
        plain.render();
        var novel = plain.novels.find(function (n) {
          return n._id === plain.novelId;
        });
        var fetchChapter = function () {
          return invoke("download_chapter", {
            mongoUri: "",
            novelId: plain.novelId,
            chapterId: id,
            isManga: false,
          });
        };
        invoke("save_novel_for_offline", { novel: novel })
          .then(fetchChapter, fetchChapter)
          .then(function () {
            plain.downloaded.add(id);
            plain.downloading = null;
            plain.render();
          });
      });
    },
    open: async function (a) {
      plain.novelId = a.novelId;
      plain.downloaded = new Set();
      var first = B.nextList(function (l) {
        return l.childElementCount === a.rows;
      });
      plain.list = await invoke("fetch_novel_chapters", { mongoUri: "", novelId: a.novelId });
      plain.render();
      var built = await first;
      var out = {
        build: built.painted - B.lastArrival("fetch_novel_chapters"),
        firstHash: B.viewHash(),
      };
      if (a.all) {
        // The same checks as the app's, one at a time, before the same rebuild.
        var again = B.nextList(allDownloaded);
        for (var i = 0; i < plain.list.length; i++) {
          var c = plain.list[i];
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
  B.run = function (name, side, scenario, args) {
    B.results[name] = null;
    Promise.resolve()
      .then(function () {
        return B.scenarios[side][scenario](args || {});
      })
      .then(
        function (v) {
          B.results[name] = { ok: true, value: v === undefined ? null : v };
        },
        function (e) {
          B.results[name] = { ok: false, value: String((e && e.stack) || e) };
        }
      );
    return true;
  };
  // Times one command call from the page, from the call to the parsed answer.
  B.time = async function (cmd, args) {
    var start = now();
    var v = await invoke(cmd, args);
    return { ms: now() - start, size: JSON.stringify(v).length };
  };
})();
