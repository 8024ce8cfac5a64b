/*
 * Checks the embedded web UI files, the way request paths resolve to them and the policy sent with
 * pages. Tests of the embedded table look up the tagged file names through helpers and recompute
 * hashes from the decoded bytes, so they hold for whatever UI build was packed. Tests of damaged
 * streams and of a missing page build small tables of their own with `compress`. The path,
 * percent-decoding and MIME helpers are run through tables of input and expected output.
 */
#include "backend/context/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "backend/context/page_policy.hpp"
#include "backend/context/test_support.hpp"

namespace context {
namespace {

using testing::loader_key;
using testing::module_key;
using testing::style_key;

// The five are the page, the logo, the loader, the module and the style sheet. The emptiness
// checks come before the loader's key is cut up, since `substr` throws when its start lies beyond
// the end.
TEST(EmbeddedAssets, HoldsTheFiveFilesUnderTaggedKeys) {
  std::vector<std::string_view> keys;
  for (const AssetEntry& entry : embedded_assets()) keys.push_back(entry.key);
  ASSERT_EQ(keys.size(), 5u);
  ASSERT_FALSE(loader_key().empty());
  ASSERT_FALSE(module_key().empty());
  ASSERT_FALSE(style_key().empty());
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/index.html"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/public/mirevel.svg"), 1);
  // The loader and the module share one tag of sixteen hex digits.
  std::string tag = loader_key().substr(16, 16);
  // "/mirevel-app-ui-" is 16 characters long, so the tag is the next 16 characters of the loader's
  // key. The module's key must repeat it exactly.
  EXPECT_EQ(module_key(), "/mirevel-app-ui-" + tag + "_bg.wasm");
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// One request path with the table key and the MIME type it must be answered with.
struct RequestCase {
  std::string path;
  std::string key;
  std::string mime;
};

TEST(ResolveAsset, RequestPathsAndTypes) {
  const std::string loader = loader_key(), module = module_key(), style = style_key();
  // The escaped slash in "/public%2Fmirevel.svg" works because decoding precedes splitting into
  // segments. "/../index.html" keeps its ".." and so matches no key; it reaches the page only as
  // the last fallback. "/%FF%FE" decodes to two replacement characters and ends there too.
  const std::vector<RequestCase> cases = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},  // "<path>.html"
      {style, style, "text/css"},
      {style + "/", style, "text/css"},
      {loader, loader, "text/javascript"},
      {module, module, "application/wasm"},
      {"/public/mirevel.svg", "/public/mirevel.svg", "image/svg+xml"},
      {"/public%2Fmirevel.svg", "/public/mirevel.svg", "image/svg+xml"},
      {"/%70ublic/mirevel%2esvg", "/public/mirevel.svg", "image/svg+xml"},
      {"\\public\\mirevel.svg", "/public/mirevel.svg", "image/svg+xml"},
      {"/./public//mirevel.svg", "/public/mirevel.svg", "image/svg+xml"},
      // Outside the table: the single-page UI's own routes get the page.
      {"/catalog", "/index.html", "text/html"},
      {"/novel/42", "/index.html", "text/html"},
      {"/public", "/index.html", "text/html"},
      {"/../index.html", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},
      // A fallback page is typed as the page, not as the file the request named.
      {"/missing.svg", "/index.html", "text/html"},
      {"/missing.js", "/index.html", "text/html"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.path);
    auto served = resolve_asset(c.path);
    // Stops this test before the result is dereferenced; the trace above names the path that
    // failed.
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->mime_type, c.mime);
    // Compares with a direct lookup of the expected key, so a right key with the wrong bytes would
    // be noticed.
    EXPECT_EQ(served->bytes, lookup_asset(c.key).value());
    // Every page carries the page policy, and only pages do.
    if (c.mime == "text/html")
      EXPECT_EQ(served->content_security_policy, page_policy(c.key));
    else
      EXPECT_FALSE(served->content_security_policy.has_value());
  }
}

// Compares the served module byte for byte with the file the UI build left in the binary
// directory. Where the variable or the file is absent there is nothing to compare with, so the
// test is skipped, not failed.
TEST(ResolveAsset, ServesTheModuleTheUiBuildProduced) {
  const char* binary_dir = std::getenv("MIREVEL_BINARY_DIR");
  if (!binary_dir) GTEST_SKIP() << "run through CTest to compare with the UI build";
  auto built = testing::read_file(std::filesystem::path(binary_dir) / "ui-wasm/mirevel_ui.wasm");
  if (!built) GTEST_SKIP() << "tree built without the web UI";
  auto served = resolve_asset(module_key());
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->bytes, *built);
  // The length of 4 is spelled out because the WebAssembly signature begins with a NUL byte.
  EXPECT_TRUE(served->bytes.starts_with(std::string_view("\0asm", 4)));
}

// Builds the quoted form a policy expects from the raw text, independently of the packer, so the
// generated hashes can be checked against it.
std::string hash_source(std::string_view text) {
  return "'sha256-" + common::base64_encode(testing::digest(EVP_sha256(), text)) + "'";
}

TEST(ResolveAsset, LoaderExportsInitAndItsHashIsTheScriptHash) {
  std::string loader = lookup_asset(loader_key()).value();
  // The page imports `init` as the loader's default export, so the start script depends on this
  // text.
  EXPECT_NE(loader.find("export default function init"), std::string::npos);

  std::string expected = hash_source(loader);
  EXPECT_EQ(embedded_script_hash(), expected);
  // The opening "'sha256-" takes 8 characters, the Base64 of 32 bytes takes 44 and the closing
  // quote 1, which makes 53.
  EXPECT_EQ(expected.size(), 53u);
  // Another page key gets the global list alone.
  EXPECT_EQ(script_hashes("/other.html"), std::vector<std::string>{expected});
}

// The page's inline scripts (the module's fetch, then the start script) are allowed by the hash
// of their exact text, which the packer computes from the page it writes.
TEST(ResolveAsset, PageHashListHoldsTheInlineScripts) {
  const std::string page = lookup_asset("/index.html").value();
  // The loader's hash comes first because `script_hashes` puts the global hash ahead of the page's
  // own.
  std::vector<std::string> expected = {hash_source(lookup_asset(loader_key()).value())};
  size_t end = 0;
  // Each search starts where the previous script ended, so the order on the page is checked as
  // well. "<script>" cannot match the module script, whose tag has an attribute before the
  // bracket.
  for (const std::string open : {"<script>", "<script type=\"module\">"}) {
    size_t start = page.find(open, end);
    ASSERT_NE(start, std::string::npos) << open;
    start += open.size();
    end = page.find("</script>", start);
    ASSERT_NE(end, std::string::npos);
    // The hash covers exactly what stands between the tags, white space included, because that is
    // the text a browser hashes. A single changed blank would block the script.
    expected.push_back(hash_source(page.substr(start, end - start)));
  }
  EXPECT_EQ(page.find("<script", end), std::string::npos) << "two inline scripts only";
  EXPECT_EQ(script_hashes("/index.html"), expected);
}

// The sanitiser library travels inside the loader, in a function scope of its own that runs on
// the first call of `purify`: it defines `purify` for the loader and no global, and the loader
// hands it to the module.
TEST(ResolveAsset, LoaderCarriesTheSanitiserInItsOwnScope) {
  const std::string loader = lookup_asset(loader_key()).value();
  // Matched character by character, indentation included, so a change to how the packer wraps the
  // library has to be repeated here.
  const std::string wrapper =
      "let purifyLoaded = null;\nfunction purify(...args) {\n  if (purifyLoaded === null)\n"
      "    purifyLoaded = (function () {\n"
      "  var module = { exports: {} }, exports = module.exports;\n";
  size_t at = loader.find(wrapper);
  ASSERT_NE(at, std::string::npos);
  // Searching from `at` ties the licence line and the closing lines to this wrapper rather than to
  // text earlier in the loader.
  EXPECT_NE(loader.find("@license DOMPurify 3.", at), std::string::npos);
  EXPECT_NE(loader.find("return module.exports;\n})();\n  return purifyLoaded(...args);\n}", at),
            std::string::npos);
  // A source map reference would name a file that is not among the five in the table.
  EXPECT_EQ(loader.find("sourceMappingURL"), std::string::npos);
  // The factory comes first and the loader's own code last, which uses the library.
  EXPECT_LT(loader.find("var MirevelUi"), at);
  EXPECT_GT(loader.find("return { invoke, purify };"), at);
}

// The readers' scripts travel inside the loader too, each as a function of its module in one
// table that `sanitizer` makes on its first call; their unit tables and helpers stay out.
TEST(ResolveAsset, LoaderCarriesTheReadersScriptsInTheirOwnScope) {
  const std::string loader = lookup_asset(loader_key()).value();
  const size_t at = loader.find(
      "let sanitizerLoaded = null;\nfunction sanitizer(...args) {\n  if (sanitizerLoaded === "
      "null)");
  ASSERT_NE(at, std::string::npos);
  // Each script must appear as an entry of the table, keyed by its relative name and taking its
  // own `module`, `exports` and `require`, which keeps its top-level names apart from those of the
  // others.
  for (const char* script : {"boxes.js", "clean.js", "css_depth.js", "css_text.js", "index.js",
                             "links.js", "parse_guard.js", "styles.js", "top_layer.js"})
    EXPECT_NE(loader.find(
                  "\"./" + std::string(script) + "\": function (module, exports, require) {\n", at),
              std::string::npos)
        << script;
  // The wrapper returns what "./index.js" exports, so that script is the entry point through which
  // the others are reached.
  EXPECT_NE(loader.find(
                "  return require(\"./index.js\");\n})();\n  return sanitizerLoaded(...args);", at),
            std::string::npos);
  EXPECT_EQ(loader.find("_test.js\""), std::string::npos);
  EXPECT_EQ(loader.find("./test_table.js"), std::string::npos);
  EXPECT_EQ(loader.find("node:test"), std::string::npos);
}

// A policy directive split at its first space; the value is empty when there is none.
struct Directive {
  std::string name, value;
};

// The policy, directive by directive: what the pages need and nothing that would let injected
// markup run script, frame, submit or re-address anything.
TEST(PagePolicy, Directives) {
  const std::string policy = page_policy("/index.html");
  std::vector<Directive> got;
  // Directives are separated by "; ", hence the step of 2. The last one has no separator, so `end`
  // becomes the size and `at` passes it, which ends the loop.
  for (size_t at = 0; at < policy.size();) {
    size_t end = policy.find("; ", at);
    if (end == std::string::npos) end = policy.size();
    std::string part = policy.substr(at, end - at);
    size_t space = part.find(' ');
    got.push_back(
        {part.substr(0, space), space == std::string::npos ? "" : part.substr(space + 1)});
    at = end + 2;
  }
  // The script sources are put together from `script_hashes`, so this expectation follows the
  // packed files, while the fixed part is spelled out. 'wasm-unsafe-eval' permits compiling
  // WebAssembly without permitting `eval` of script text.
  std::string scripts = "'self' 'wasm-unsafe-eval'";
  for (const std::string& hash : script_hashes("/index.html")) scripts += " " + hash;
  const std::vector<Directive> expected = {
      {"default-src", "'none'"},
      {"script-src", scripts},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: http: https:"},
      {"media-src", "'self' data: http: https:"},
      {"font-src", "'self' data: http: https:"},
      {"connect-src", "'self' mirevel-ipc:"},
      {"object-src", "'none'"},
      {"frame-src", "'none'"},
      {"child-src", "'none'"},
      {"worker-src", "'none'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  // The sizes must agree before the loop indexes both lists. The order is compared too, so a moved
  // directive fails like a changed one.
  ASSERT_EQ(got.size(), expected.size()) << policy;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].name, expected[i].name);
    EXPECT_EQ(got[i].value, expected[i].value) << got[i].name;
  }
  // The search text includes the opening quote, so the permitted 'wasm-unsafe-eval' does not count
  // as a match.
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
}

// The page shell: its structure, and every linked file's integrity value matches the bytes that
// are served for its href after decoding.
TEST(PageShell, StructureAndIntegrityValues) {
  std::string page = lookup_asset("/index.html").value();
  const std::string loader = loader_key(), module = module_key(), style = style_key();

  // The parts in the order they must appear; text between them is free. The module's fetch stands
  // before the style sheet and the start script, and the start script awaits the `init` call that
  // is given that fetch.
  std::vector<std::string> order = {
      "<!DOCTYPE html>",
      "<meta charset=\"utf-8\">",
      "<title>Mirevel App</title>",
      "<script>",
      "window.mirevelUiModule = fetch(\"" + module + "\", { integrity: \"",
      "</script>",
      "<link rel=\"stylesheet\" href=\"" + style + "\" integrity=\"",
      "<script type=\"module\">",
      "import init, * as bindings from \"" + loader + "\";",
      "await init({ module_or_path: window.mirevelUiModule });",
      "window.wasmBindings = bindings;",
      "</script>",
      "<link rel=\"modulepreload\" href=\"" + loader + "\" crossorigin=\"anonymous\" integrity=\"",
      "</head>",
      "<body></body>",
  };
  // Each search begins after the previous match, which is why "</script>" can be listed twice and
  // mean two different places.
  size_t at = 0;
  for (const std::string& part : order) {
    size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
    at = found + part.size();
  }

  // Each <link ...> with its href and integrity attributes, in page order, and the module's
  // fetch with its own.
  std::vector<std::string> hrefs;
  // Returns the text from the end of `needle` to the next quote, or an empty string when the
  // needle is absent. The needle contains the opening quote, and for links also a leading space,
  // so that it matches a whole attribute name.
  auto attribute = [](std::string_view tag, std::string_view needle) {
    size_t at = tag.find(needle);
    if (at == std::string_view::npos) return std::string();
    at += needle.size();
    return std::string(tag.substr(at, tag.find('"', at) - at));
  };
  // Resolves the address as a request would and requires the key to equal it, so a fallback to the
  // page cannot pass. A browser refuses a file whose digest differs from its integrity value, so a
  // mismatch would leave the UI without that file.
  auto check = [&](const std::string& href, const std::string& integrity) {
    SCOPED_TRACE(href);
    hrefs.push_back(href);
    auto served = resolve_asset(href);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, href);
    EXPECT_EQ(integrity, testing::sha384_integrity(served->bytes));
  };
  for (size_t at = page.find("<link "); at != std::string::npos; at = page.find("<link ", at + 1)) {
    // The view ends before the tag's closing bracket, so an attribute missing here is not picked
    // up from a later tag.
    std::string_view tag = std::string_view(page).substr(at, page.find('>', at) - at);
    check(attribute(tag, " href=\""), attribute(tag, " integrity=\""));
  }
  size_t fetch = page.find("fetch(\"");
  ASSERT_NE(fetch, std::string::npos);
  std::string_view call = std::string_view(page).substr(fetch, page.find(')', fetch) - fetch);
  check(attribute(call, "fetch(\""), attribute(call, "integrity: \""));
  // The module comes last because its fetch is checked after the loop over the links, although it
  // stands before them on the page.
  EXPECT_EQ(hrefs, (std::vector<std::string>{style, loader, module}));
  EXPECT_EQ(page.find("mirevel.svg"), std::string::npos);  // nothing refers to the logo
}

// Makes one complete Brotli stream. `size` goes in as the capacity of the buffer and comes out as
// the compressed length, so the buffer must be cut down to it; leftover bytes would count as
// trailing data and make the stream undecodable.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(LookupAsset, DamagedStreamsCountAsMissing) {
  // Bigger than the decoder's work buffers, so decoding takes several rounds.
  std::string big;
  // Gives a repeatable text of varied numbers, beginning "0,7919,5831,". The largest product is
  // about 158 million, which fits an int.
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  const std::string page = compress("<!DOCTYPE html><p>page</p>");
  const std::string data = compress(big);
  // The three kinds of damage are a stream that stops halfway, a whole stream followed by one
  // extra byte, and text that is not Brotli.
  const std::string truncated = data.substr(0, data.size() / 2);
  const std::string trailing = data + "x";
  const std::string garbage = "not brotli at all";
  // The entries are views, so the compressed strings are named locals that outlive the table.
  const AssetEntry table[] = {
      {"/index.html", page},        {"/data.json", data},       {"/truncated.json", truncated},
      {"/trailing.json", trailing}, {"/garbage.json", garbage},
  };
  EXPECT_EQ(lookup_asset(table, "/data.json"), big);
  EXPECT_EQ(lookup_asset(table, "/absent.json"), std::nullopt);
  EXPECT_EQ(lookup_asset(table, "data.json"), std::nullopt);  // exact keys only
  for (const char* key : {"/truncated.json", "/trailing.json", "/garbage.json"}) {
    SCOPED_TRACE(key);
    // A key that is present but undecodable looks the same as an absent one, and the request then
    // falls through to the page instead of failing.
    EXPECT_EQ(lookup_asset(table, key), std::nullopt);
    auto served = resolve_asset(table, key);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
  }
  auto json = resolve_asset(table, "/data.json");
  ASSERT_TRUE(json.has_value());
  // The content starts with a digit, so it is not sniffed as HTML or WebAssembly and the extension
  // decides.
  EXPECT_EQ(json->mime_type, "application/json");
}

TEST(LookupAsset, EmbeddedTableAnswersTheSameFromManyThreads) {
  // A copy of the table is decoded on every call; the embedded one keeps its decoded bytes.
  const std::vector<AssetEntry> copy(embedded_assets().begin(), embedded_assets().end());
  // The copy lies at another address, so the cache does not recognise it and these values come
  // from separate decodings. That makes them an independent reference for the cached bytes.
  std::vector<std::string> expected;
  for (const AssetEntry& entry : copy) {
    auto bytes = lookup_asset(copy, entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    expected.push_back(std::move(*bytes));
  }
  std::vector<std::thread> threads;
  // The threads count mismatches in an atomic, which is read after all of them have been joined.
  // `copy` and `expected` are only read meanwhile, so they need no lock.
  std::atomic<int> mismatches = 0;
  // Eight threads make three rounds over the whole table; entries not decoded before are requested
  // by several threads at about the same time.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < copy.size(); ++i)
          if (lookup_asset(copy[i].key) != expected[i]) ++mismatches;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(lookup_asset("/absent.html"), std::nullopt);
}

// The table has no "/index.html", so the last fallback has nothing to serve.
TEST(ResolveAsset, FailsNamingThePathWithoutThePage) {
  const std::string doc = compress("<html><body>docs</body></html>");
  const AssetEntry table[] = {{"/docs/index.html", doc}};
  // The trailing slash is dropped, then "/docs" and "/docs.html" miss and "/docs/index.html" is
  // found.
  auto served = resolve_asset(table, "/docs/");
  ASSERT_TRUE(served.has_value());  // "<path>/index.html"
  EXPECT_EQ(served->key, "/docs/index.html");
  EXPECT_EQ(served->mime_type, "text/html");
  // The error shows the path as it was looked up: decoded and without its leading slash.
  EXPECT_EQ(resolve_asset(table, "/catalog%20x").error(), "asset not found: catalog x");
}

TEST(PercentDecode, DecodesAndReplacesInvalidUtf8) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // A plus sign is not a space here, and an incomplete or non-hex escape such as "%4" or "%zz"
  // stays as typed. The number of replacements matters: "%E2%82" is the valid start of one
  // character and gives one, while in "%ED%A0%80" no byte can continue the one before it, so each
  // is replaced.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"%41%62c", "Abc"},
      {"%2f%2F", "//"},
      {"a+b", "a+b"},
      {"%zz%4", "%zz%4"},
      {"100%", "100%"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"\xD0\xBA\xD0\xBD", "\xD0\xBA\xD0\xBD"},
      {"%FF", r},
      {"%E2%82", r},  // a truncated sequence is one replacement
      {"%E2%82x", r + "x"},
      {"%ED%A0%80", r + r + r},  // a surrogate is not UTF-8
      {"%C0%AF", r + r},         // nor is an overlong form
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

// Separators of either kind, doubled slashes and "." segments give the same key. "a/../b" keeps
// its "..", and an empty path becomes the bare root.
TEST(AssetKey, JoinsSegments) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "/index.html"}, {"/a/b", "/a/b"},      {"a//b/", "/a/b"}, {"a\\b", "/a/b"},
      {"./a/./b", "/a/b"},           {"a/../b", "/a/../b"}, {"", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(asset_key(in), out) << in;
}

TEST(MimeType, ByContentThenExtension) {
  struct Case {
    std::string path, bytes, mime;
  };
  // The length of 8 is needed because the text contains NUL bytes; the first four alone decide the
  // type.
  const std::string wasm("\0asm\1\0\0\0", 8);
  // The order of precedence is the .svg extension, then the content, then the other extensions.
  // "<bogus>" starts with "<b" but goes on with a letter, so it stays plain text, while "  <div
  // class=x>" is recognised after its blanks. An unknown or missing extension falls back to HTML.
  const std::vector<Case> cases = {
      {"/a.svg", "<html>", "image/svg+xml"},  // .svg goes by the extension alone
      {"/a.SVG", "", "image/svg+xml"},
      {"/a.js", wasm, "application/wasm"},
      {"/a", wasm, "application/wasm"},
      {"/a.txt", "<!DOCTYPE html><html>", "text/html"},
      {"/a.css", "  <div class=x>", "text/html"},
      {"/a.css", "<!-- note -->", "text/html"},
      {"/a.css", "body { color: red }", "text/css"},
      {"/a.txt", "<bogus>", "text/plain"},
      {"/a.less", "", "text/css"},
      {"/a.sass", "", "text/css"},
      {"/a.styl", "", "text/css"},
      {"/a.csv", "1,2", "text/csv"},
      {"/a.html", "hello", "text/html"},
      {"/a.ico", "", "image/vnd.microsoft.icon"},
      {"/a.mjs", "", "text/javascript"},
      {"/a.json", "{}", "application/json"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.mp4", "", "video/mp4"},
      {"/a.bin", "", "application/octet-stream"},
      {"/a.rtf", "", "application/rtf"},
      {"/a.weird", "x", "text/html"},
      {"/noext", "x", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type(c.path, c.bytes), c.mime) << c.path;
}

}  // namespace
}  // namespace context
