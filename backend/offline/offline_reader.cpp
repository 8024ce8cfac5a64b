#include "backend/offline/offline_reader.hpp"

#include <cstdint>
#include <cstring>

#include "backend/offline/offline_storage.hpp"

namespace offline {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Long runs of ASCII are the common case; take them eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t min;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

namespace json = common::json;

const json::Record<OfflineChapter>& OfflineChapter::json_record() {
  static const json::Record<OfflineChapter> record(
      "OfflineChapter", {
                            json::required("id", &OfflineChapter::id),
                            json::required("chapter_number", &OfflineChapter::chapter_number),
                            json::required("title", &OfflineChapter::title),
                            json::required("content", &OfflineChapter::content),
                            json::required("is_manga", &OfflineChapter::is_manga),
                        });
  return record;
}

const json::Record<OfflineNovel>& OfflineNovel::json_record() {
  static const json::Record<OfflineNovel> record(
      "OfflineNovel", {
                          json::required("id", &OfflineNovel::id),
                          json::required("title", &OfflineNovel::title),
                          json::required("author", &OfflineNovel::author),
                          json::optional("cover_image", &OfflineNovel::cover_image),
                          json::required("page_count", &OfflineNovel::page_count),
                          json::required("format", &OfflineNovel::format),
                          json::optional("description", &OfflineNovel::description),
                          json::required("tags", &OfflineNovel::tags),
                          json::required("chapters", &OfflineNovel::chapters),
                      });
  return record;
}

namespace {

// The novels map read in place: a later key replaces an earlier one. (Reading it whole into a
// result first trips a false -Wfree-nonheap-object of GCC 12 on the map's inline bucket.)
std::optional<std::string> read_novels(OfflineStorage& store, const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a map");
  for (const auto& [key, item] : value.as_object()) {
    auto novel = OfflineNovel::json_record().read(item);
    if (!novel) return std::move(novel).error();
    store.novels.insert_or_assign(key, std::move(*novel));
  }
  return std::nullopt;
}

}  // namespace

const json::Record<OfflineStorage>& OfflineStorage::json_record() {
  static const json::Record<OfflineStorage> record(
      "OfflineStorage",
      {json::Field<OfflineStorage>("novels", json::Presence::Required, read_novels,
                                   [](const OfflineStorage& s) { return json::write(s.novels); })});
  return record;
}

std::expected<OfflineStorage, std::string> OfflineStorage::parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value).error());
  auto store = json_record().read(*value);
  if (!store) return std::unexpected(std::move(store).error());
  return std::move(*store);
}

}  // namespace offline
