/*
 * Turns a request path into the bytes, MIME type and page policy of a web UI file that is stored
 * as a Brotli stream in a table. `resolve_asset` cleans the path, derives candidate keys from it
 * and serves the first one that `lookup_asset` can decode, so a damaged entry behaves like an
 * absent one. The embedded table goes through one process-wide cache guarded by a once flag per
 * entry, which lets requests and the thread that decodes ahead share the work. Other tables bypass
 * that cache.
 */
#include "backend/context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/context/page_policy.hpp"
#include "common/percent.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace context {
namespace {

// Size of the input and of the output buffer. A stream of 10000 bytes is fed in as 4096, 4096 and
// 1808.
constexpr size_t kWorkBuffer = 4096;

std::optional<std::string> brotli_decode(std::string_view compressed) {
  // The deleter frees the decoder on every way out of the function, the early returns included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  std::array<uint8_t, kWorkBuffer> in_buf;
  std::array<uint8_t, kWorkBuffer> out_buf;
  size_t pos = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf.data();
  for (;;) {
    // Refilled only once the decoder has consumed everything, since it may leave input unread when
    // the output buffer fills up; overwriting that rest would lose bytes.
    if (avail_in == 0 && pos < compressed.size()) {
      avail_in = std::min(kWorkBuffer, compressed.size() - pos);
      std::copy_n(compressed.data() + pos, avail_in, in_buf.data());
      pos += avail_in;
      next_in = in_buf.data();
    }
    size_t avail_out = out_buf.size();
    uint8_t* next_out = out_buf.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    // Appended before the result is examined, because the round that reports success can also
    // deliver the last bytes.
    out.append(reinterpret_cast<const char*>(out_buf.data()), out_buf.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stored value is exactly one stream; trailing bytes mean the value is damaged.
        if (avail_in != 0 || pos != compressed.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (avail_in == 0 && pos == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  // The length test comes first: without it the subtraction would wrap around and `substr` would
  // throw.
  return text.size() >= suffix.size() &&
         common::equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return common::equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Recognises an HTML document by its leading markup, as browsers sniff unlabelled content.
bool looks_like_html(std::string_view bytes) {
  size_t start = bytes.find_first_not_of(" \t\n\f\r");
  if (start == std::string_view::npos) return false;
  std::string_view rest = bytes.substr(start);
  static constexpr std::string_view tags[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
      "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P"};
  for (std::string_view tag : tags) {
    // The character after the tag name decides, so "<bogus>" is not taken for "<B". The size test
    // keeps that index inside the text.
    if (starts_with_ci(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return rest.starts_with("<!--");
}

std::optional<std::string> sniff(std::string_view bytes) {
  // The length is given because the literal starts with a NUL, at which a plain C string would
  // end.
  if (bytes.starts_with(std::string_view("\0asm", 4))) return "application/wasm";
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

// .svg never reaches this table: mime_type answers it before sniffing.
std::string by_extension(std::string_view path) {
  size_t dot = path.rfind('.');
  // Without a dot the whole path stands in for the extension. A key such as "/noext" then matches
  // no row and gets the default.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type types[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"txt", "text/plain"},
  };
  for (const Type& t : types)
    if (ext == t.ext) return std::string(t.mime);
  return "text/html";
}

// The embedded table never changes, so each of its entries is decoded at most once and kept for
// the process; requests arrive on the UI thread and on many server threads at once.
class EmbeddedCache {
 public:
  explicit EmbeddedCache(std::span<const AssetEntry> table)
      : table_(table), slots_(std::make_unique<Slot[]>(table.size())) {}

  // Compares address and length, not content: a copy of the embedded table is not held and is
  // decoded on its own.
  bool holds(std::span<const AssetEntry> table) const {
    return table.data() == table_.data() && table.size() == table_.size();
  }

  // `index` must lie within the table. Concurrent callers for one entry wait in `call_once` until
  // the first has finished. The slot is not written after that, so the returned reference can be
  // read without a lock. A failed decoding is remembered too.
  const std::optional<std::string>& decoded(size_t index) {
    Slot& slot = slots_[index];
    std::call_once(slot.once, [&] { slot.bytes = brotli_decode(table_[index].compressed); });
    return slot.bytes;
  }

 private:
  // A once flag can be neither copied nor moved, so the slots are allocated once, at the table's
  // size.
  struct Slot {
    std::once_flag once;
    std::optional<std::string> bytes;  // none when the stream is damaged
  };
  std::span<const AssetEntry> table_;
  std::unique_ptr<Slot[]> slots_;
};

// Built on first use; the language makes that initialisation safe when several threads arrive
// together.
EmbeddedCache& embedded_cache() {
  static EmbeddedCache cache(embedded_assets());
  return cache;
}

}  // namespace

// Scans in table order, and the first equal key wins. The caller gets its own copy of cached
// bytes, so it may move or change them.
std::optional<std::string> lookup_asset(std::span<const AssetEntry> table, std::string_view key) {
  EmbeddedCache* cache = embedded_cache().holds(table) ? &embedded_cache() : nullptr;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].key != key) continue;
    if (cache) return cache->decoded(i);
    return brotli_decode(table[i].compressed);
  }
  return std::nullopt;
}

std::optional<std::string> lookup_asset(std::string_view key) {
  return lookup_asset(embedded_assets(), key);
}

void decode_embedded_assets_ahead() {
  try {
    std::thread([] {
      EmbeddedCache& cache = embedded_cache();
      // The results are ignored; the call is made for its effect on the slots, which later
      // requests read.
      for (size_t i = 0; i < embedded_assets().size(); ++i) cache.decoded(i);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: each file is decoded by its first request.
  }
}

std::vector<std::string> script_hashes(std::string_view page_key) {
  std::vector<std::string> hashes = {std::string(embedded_script_hash())};
  for (const PageScriptHash& own : embedded_page_script_hashes())
    if (own.page_key == page_key) hashes.emplace_back(own.hash);
  return hashes;
}

// Decoding can yield arbitrary bytes, so the UTF-8 repair has to come after it.
std::string percent_decode_lossy(std::string_view text) {
  return common::to_utf8_lossy(common::percent_decode(text));
}

std::string asset_key(std::string_view path) {
  std::string key;
  size_t i = 0;
  // `i` may equal the size, which gives one last empty segment that is dropped. "a//b/" splits
  // into "a", "", "b" and "", giving "/a/b". A ".." stays an ordinary segment: nothing climbs up a
  // level.
  while (i <= path.size()) {
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    i = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string mime_type(std::string_view path, std::string_view bytes) {
  if (ends_with_ci(path, ".svg")) return "image/svg+xml";
  if (auto sniffed = sniff(bytes)) return *sniffed;
  return by_extension(path);
}

common::Expected<ServedAsset> resolve_asset(std::span<const AssetEntry> table,
                                            std::string_view request_path) {
  std::string_view raw = request_path;
  // Removes one slash before decoding, so "/" becomes empty and then "index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/novel/42" is tried as "/novel/42", "/novel/42.html", "/novel/42/index.html" and at last
  // "/index.html".
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = asset_key(candidate);
    if (auto bytes = lookup_asset(table, key)) {
      // Typed by the asset actually served, so a fallback page is never labelled as the file
      // the request named.
      std::string mime = mime_type(key, *bytes);
      std::optional<std::string> policy;
      if (mime == "text/html") policy = page_policy(key);
      // The type and the policy are worked out above because this line moves the key and the bytes
      // away.
      return ServedAsset{std::move(key), std::move(*bytes), std::move(mime), std::move(policy)};
    }
  }
  return common::unexpected("asset not found: " + path);
}

common::Expected<ServedAsset> resolve_asset(std::string_view request_path) {
  return resolve_asset(embedded_assets(), request_path);
}

}  // namespace context
