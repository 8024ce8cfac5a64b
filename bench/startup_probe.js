// Injected at document start by the start-up benchmark (MIREVEL_TEST_SCRIPT). Skips the login
// view as soon as it shows, and once the catalogue view is in the document and two animation
// frames have passed (so it has been painted), reports the wall-clock time through the shell as
// an unknown command named "bench_painted_<ms since the epoch>", which the answer log records.
// Earlier steps are reported the same way: "bench_dom_" (the document parsed), "bench_login_"
// (the UI has mounted its first view) and "bench_catalog_" (the catalogue view is in the
// document, not yet painted). When the benchmark sets benchTimeListing, 1.5 s after the
// paint the probe lists the offline library once and reports the milliseconds from the call to
// the parsed answer as "bench_listed_<ms>".
(() => {
  if (window.__mirevelBenchProbe) return;
  window.__mirevelBenchProbe = true;
  var done = false;
  var skipped = false;
  var observer = new MutationObserver(check);
  function mark(name) {
    var at = (performance.timeOrigin + performance.now()).toFixed(1);
    window.__MIREVEL__.invoke(`bench_${name}_${at}`, {}).catch(() => {});
  }
  function timeListing() {
    var start = performance.now();
    var report = () => {
      var ms = (performance.now() - start).toFixed(1);
      window.__MIREVEL__.invoke(`bench_listed_${ms}`, {}).catch(() => {});
    };
    window.__MIREVEL__.invoke("get_offline_novels", {}).then(report, report);
  }
  function check() {
    if (done) return;
    var skip = document.querySelector(".skip-login-btn");
    if (skip && !skipped) {
      skipped = true;
      mark("login");
      skip.click();
    }
    if (!document.querySelector(".catalog-view")) return;
    done = true;
    observer.disconnect();
    mark("catalog");
    requestAnimationFrame(() => {
      requestAnimationFrame(() => {
        mark("painted");
        if (typeof benchTimeListing !== "undefined") setTimeout(timeListing, 1500);
      });
    });
  }
  observer.observe(document, { childList: true, subtree: true });
  document.addEventListener("DOMContentLoaded", () => {
    mark("dom");
    check();
  });
})();
