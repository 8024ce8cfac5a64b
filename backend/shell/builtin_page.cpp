/*
 * Serves one HTML page held in the program as a string literal. The returned source answers a
 * single path, and the page's script then sends two commands through window.__MIREVEL__, which
 * must exist before that script runs. Each promise writes its outcome, resolved or rejected, into
 * its own box.
 */
#include "backend/shell/builtin_page.hpp"

namespace shell {

namespace {

// The second call differs from the first only in its capital G; a rejection is the outcome the
// page expects there.
constexpr std::string_view kIndex = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Mirevel App</title>
<style>
  body { font: 18px/1.5 sans-serif; margin: 48px; background: #f6f2ea; color: #222; }
  h1 { font-size: 40px; margin: 0 0 8px; }
  .answer { font-size: 28px; margin: 24px 0 8px; padding: 16px 20px; background: #fff;
            border-left: 6px solid #3a7d44; }
  .refusal { border-left-color: #b3402e; font-size: 20px; }
</style>
</head>
<body>
<h1>Mirevel App</h1>
<p>The application is running. Answers from the back end:</p>
<div id="greeting" class="answer">waiting for greet…</div>
<div id="refusal" class="answer refusal">waiting for an unknown command…</div>
<script>
  const show = (id, text) => { document.getElementById(id).textContent = text; };
  window.__MIREVEL__.invoke("greet", { name: "Mirevel" })
    .then((v) => show("greeting", v), (e) => show("greeting", "error: " + e));
  window.__MIREVEL__.invoke("Greet", { name: "Mirevel" })
    .then((v) => show("refusal", "unexpected: " + v), (e) => show("refusal", e));
</script>
</body>
</html>
)html";

}  // namespace

AssetSource builtin_assets() {
  return [](std::string_view path) -> std::optional<AssetResponse> {
    // The match is exact, so "/index.html" finds nothing; a hit copies the page into a new string.
    if (path == "index.html") return AssetResponse{std::string(kIndex), "text/html"};
    return std::nullopt;
  };
}

}  // namespace shell
