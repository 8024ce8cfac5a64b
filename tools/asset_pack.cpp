// mirevel-asset-pack: turns the UI build's files into the embedded asset table.
//
// It builds the loader (the emscripten glue, the HTML sanitiser library, the readers' scripts
// of ui/documents/ and loader.mjs, as one script module), tags the loader, the module and the
// style sheet with content hashes, writes the page with the tagged names and their integrity
// values, Brotli-compresses the five files and emits a C++ source holding them as constant data,
// together with the content-security hashes: the loader's, and the page's own for each of its
// inline scripts.
//
// Usage:
//   mirevel-asset-pack --page index.html --loader loader.mjs --style style.css --logo logo.svg
//                      --purify purify.min.js --documents DIR
//                      (--glue mirevel_ui.js --module mirevel_ui.wasm | --no-ui)
//                      --out asset_table.cpp [--dist DIR]
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/files/read_file.hpp"
#include "common/base64.hpp"
#include "common/hex.hpp"
#include "common/text.hpp"

namespace {

namespace fs = std::filesystem;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_file(const fs::path& path) {
  auto bytes = files::read_file(path);
  if (!bytes) throw Failure("cannot read " + path.string());
  return std::move(*bytes);
}

// Writes only when the content differs, so an unchanged UI does not recompile the table.
void write_file_if_changed(const fs::path& path, std::string_view content) {
  std::error_code ec;
  if (fs::exists(path, ec) && read_file(path) == content) return;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw Failure("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1)
    throw Failure("digest failed");
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hex(std::string_view bytes) {
  std::string out;
  common::append_hex(out, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  return out;
}

// Sixteen hex digits derived from the content: a changed file gets a new name, so a web view
// never mixes a cached old file with a new page.
std::string build_tag(std::string_view content) {
  return hex(digest(EVP_sha256(), content)).substr(0, 16);
}

std::string integrity(std::string_view content) {
  return "sha384-" + common::base64_encode(digest(EVP_sha384(), content));
}

std::string brotli(std::string_view input, BrotliEncoderMode mode) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw Failure("brotli compression failed");
  out.resize(out_size);
  return out;
}

// A marker missing from its template is a packing fault, not something to skip.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) throw Failure("template lacks " + std::string(from));
  common::replace_all(text, from, to);
}

// One C++ string literal per 64 input bytes; octal escapes are always three digits, so a following
// digit can never extend them.
void emit_literal(std::ostream& out, std::string_view bytes) {
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 64 == 0) {
      if (i) out << "\"" << line << "\"\n";
      line.clear();
    }
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      line += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      line += esc;
    }
  }
  out << "\"" << line << "\"";
}

std::string cpp_string(std::string_view text) {
  std::ostringstream out;
  emit_literal(out, text);
  return out.str();
}

std::optional<std::string> leftover_placeholder(std::string_view text) {
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    size_t end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end != std::string_view::npos && end > at + 1 && text[end] == '@')
      return std::string(text.substr(at, end - at + 1));
  }
  return std::nullopt;
}

// The loader's scope gets `name`, a function that makes its script on its first call and then
// calls what it made with the same arguments: the page needs the sanitiser only once it shows a
// document, and running the library (it builds its default instance and its element and
// attribute lists) took about 10 ms of every start. `make` is the body of a function that returns
// it.
std::string on_first_call(std::string_view name, const std::string& make) {
  const std::string loaded = std::string(name) + "Loaded";
  return "let " + loaded + " = null;\nfunction " + std::string(name) + "(...args) {\n  if (" +
         loaded + " === null)\n    " + loaded + " = (function () {\n" + make +
         "\n})();\n  return " + loaded + "(...args);\n}\n";
}

// The sanitiser library is a UMD bundle: given a local `module`, it exports itself there instead
// of setting a global, so it stays inside the loader's module scope. The source-map comment is
// dropped: the map is not shipped, and the request would only get the page back.
std::string scoped_library(std::string source, std::string_view name) {
  for (size_t at = source.find("//# sourceMappingURL="); at != std::string::npos;
       at = source.find("//# sourceMappingURL=", at)) {
    size_t end = source.find('\n', at);
    source.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (source.find("module.exports") == std::string::npos)
    throw Failure(std::string(name) + " is not a UMD bundle");
  return on_first_call(name, "  var module = { exports: {} }, exports = module.exports;\n" +
                                 source + "\n  return module.exports;");
}

// The readers' scripts are CommonJS files (so that Node loads them for their unit tables, the
// `*_test.js` beside them, which are left out with their `test_*.js` helpers): each becomes a
// function of its module, exports and `require` in one table, `require("./<file>")` runs one once,
// and `name` gives the export of `entry`.
std::string scoped_modules(const fs::path& dir, std::string_view entry, std::string_view name) {
  std::vector<fs::path> scripts;
  for (const auto& item : fs::directory_iterator(dir)) {
    const fs::path& file = item.path();
    if (item.is_regular_file() && file.extension() == ".js" &&
        !file.stem().string().ends_with("_test") && !file.stem().string().starts_with("test_"))
      scripts.push_back(file);
  }
  std::sort(scripts.begin(), scripts.end());
  std::string table;
  bool has_entry = false;
  for (const fs::path& file : scripts) {
    const std::string key = file.filename().string();
    has_entry = has_entry || key == entry;
    table += "    \"./" + key + "\": function (module, exports, require) {\n" + read_file(file) +
             "\n    },\n";
  }
  if (!has_entry) throw Failure(dir.string() + " has no " + std::string(entry));
  return on_first_call(
      name, "  const sources = {\n" + table +
                "  };\n"
                "  const made = {};\n"
                "  const require = (path) => {\n"
                "    if (!Object.hasOwn(sources, path)) throw new Error(\"no script \" + path);\n"
                "    if (!Object.hasOwn(made, path)) {\n"
                "      made[path] = { exports: {} };\n"
                "      sources[path](made[path], made[path].exports, require);\n"
                "    }\n"
                "    return made[path].exports;\n"
                "  };\n"
                "  return require(\"./" +
                std::string(entry) + "\");");
}

// The text of every inline script of the page (a <script> without src), as a policy hashes it.
std::vector<std::string> inline_scripts(std::string_view page) {
  std::vector<std::string> out;
  for (size_t at = page.find("<script"); at != std::string_view::npos;
       at = page.find("<script", at)) {
    size_t open_end = page.find('>', at);
    if (open_end == std::string_view::npos) throw Failure("the page has an unclosed <script>");
    std::string_view tag = page.substr(at, open_end - at);
    size_t close = page.find("</script>", open_end);
    if (close == std::string_view::npos) throw Failure("the page has an unclosed <script>");
    if (tag.find(" src=") == std::string_view::npos)
      out.emplace_back(page.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

std::string hash_source(std::string_view text) {
  return "'sha256-" + common::base64_encode(digest(EVP_sha256(), text)) + "'";
}

struct Asset {
  std::string key;  // root-relative, starting with "/"
  std::string content;
  BrotliEncoderMode mode;
};

// An empty but valid module and a glue stub stand in when the tree is built without the UI.
constexpr std::string_view kEmptyModule{"\0asm\1\0\0\0", 8};
constexpr std::string_view kGlueStub =
    "var MirevelUi = () => Promise.reject(new Error(\"built without the web UI\"));\n";

int run(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  bool no_ui = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-ui") {
      no_ui = true;
    } else if (arg.starts_with("--") && i + 1 < argc) {
      opts[std::string(arg.substr(2))] = argv[++i];
    } else {
      throw Failure("unexpected argument " + std::string(arg));
    }
  }
  auto need = [&](const std::string& name) -> const std::string& {
    auto it = opts.find(name);
    if (it == opts.end()) throw Failure("missing --" + name);
    return it->second;
  };

  std::string glue = no_ui ? std::string(kGlueStub) : read_file(need("glue"));
  std::string module = no_ui ? std::string(kEmptyModule) : read_file(need("module"));
  if (!module.starts_with(kEmptyModule.substr(0, 4)))
    throw Failure("the module is not WebAssembly");
  std::string loader = read_file(need("loader"));
  // The emscripten glue defines the factory, the library defines `purify` and the readers' own
  // way of showing a document `sanitizer`; the loader below them is the module's public face and
  // hands them to the module.
  loader = glue + "\n" + scoped_library(read_file(need("purify")), "purify") + "\n" +
           scoped_modules(need("documents"), "index.js", "sanitizer") + "\n" + loader;
  std::string style = read_file(need("style"));
  std::string page = read_file(need("page"));
  std::string logo = read_file(need("logo"));

  // The loader and the module travel together, so they share one tag.
  const std::string ui_tag = build_tag(module + loader);
  const std::string style_tag = build_tag(style);
  const std::string loader_key = "/mirevel-app-ui-" + ui_tag + ".js";
  const std::string module_key = "/mirevel-app-ui-" + ui_tag + "_bg.wasm";
  const std::string style_key = "/styles-" + style_tag + ".css";

  replace_all(page, "@STYLE_HREF@", style_key);
  replace_all(page, "@STYLE_INTEGRITY@", integrity(style));
  replace_all(page, "@LOADER_HREF@", loader_key);
  replace_all(page, "@LOADER_INTEGRITY@", integrity(loader));
  replace_all(page, "@MODULE_HREF@", module_key);
  replace_all(page, "@MODULE_INTEGRITY@", integrity(module));
  // Any placeholder left over would ship a broken page.
  if (auto left = leftover_placeholder(page))
    throw Failure("page template has an unknown placeholder " + *left);

  const std::string csp_hash = hash_source(loader);
  // The page's policy allows its inline start script by hash, never inline script at large.
  std::vector<std::string> page_hashes;
  for (const std::string& script : inline_scripts(page)) page_hashes.push_back(hash_source(script));
  if (page_hashes.empty()) throw Failure("the page has no inline start script");

  std::vector<Asset> assets = {
      {"/index.html", page, BROTLI_MODE_TEXT},         {module_key, module, BROTLI_MODE_GENERIC},
      {loader_key, loader, BROTLI_MODE_TEXT},          {style_key, style, BROTLI_MODE_TEXT},
      {"/public/mirevel.svg", logo, BROTLI_MODE_TEXT},
  };

  std::ostringstream out;
  out << "// Generated by mirevel-asset-pack from the web UI build. Do not edit.\n"
         "#include \"backend/context/assets.hpp\"\n\n"
         "namespace context {\nnamespace {\n\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    std::string packed = brotli(assets[i].content, assets[i].mode);
    out << "// " << assets[i].key << ": " << assets[i].content.size() << " bytes, " << packed.size()
        << " compressed\n";
    out << "constexpr char asset_" << i << "[] =\n";
    emit_literal(out, packed);
    out << ";\n\n";
  }
  out << "constexpr AssetEntry kTable[] = {\n";
  for (size_t i = 0; i < assets.size(); ++i)
    out << "    {" << cpp_string(assets[i].key) << ", {asset_" << i << ", sizeof asset_" << i
        << " - 1}},\n";
  out << "};\n\n}  // namespace\n\n"
         "std::span<const AssetEntry> embedded_assets() { return kTable; }\n\n"
         "std::string_view embedded_script_hash() { return "
      << cpp_string(csp_hash) << "; }\n\n";
  out << "namespace {\nconstexpr PageScriptHash kPageHashes[] = {\n";
  for (const std::string& hash : page_hashes)
    out << "    {\"/index.html\", " << cpp_string(hash) << "},\n";
  out << "};\n}  // namespace\n\n"
         "std::span<const PageScriptHash> embedded_page_script_hashes() { return kPageHashes; }\n\n"
         "}  // namespace context\n";
  write_file_if_changed(need("out"), out.str());

  if (auto it = opts.find("dist"); it != opts.end()) {
    for (const auto& asset : assets)
      write_file_if_changed(fs::path(it->second) / asset.key.substr(1), asset.content);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "mirevel-asset-pack: " << e.what() << "\n";
    return 1;
  }
}
