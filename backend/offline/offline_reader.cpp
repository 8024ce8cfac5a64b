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

// Interim lenient reader until the strict JSON reader lands.
std::expected<OfflineStorage, std::string> OfflineStorage::parse(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    OfflineStorage store;
    for (auto& [key, n] : j.at("novels").items()) {
      OfflineNovel novel;
      novel.id = n.at("id");
      novel.title = n.at("title");
      novel.author = n.at("author");
      if (n.contains("cover_image") && !n["cover_image"].is_null()) novel.cover_image = n["cover_image"];
      novel.page_count = n.at("page_count");
      novel.format = n.at("format");
      if (n.contains("description") && !n["description"].is_null()) novel.description = n["description"];
      novel.tags = n.at("tags").get<std::vector<std::string>>();
      for (auto& c : n.at("chapters")) {
        novel.chapters.push_back({c.at("id"), c.at("chapter_number"), c.at("title"), c.at("content"), c.at("is_manga")});
      }
      store.novels[key] = std::move(novel);
    }
    return store;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace offline
