#include "backend/offline/offline_storage.hpp"

#include <simdjson.h>

#include <array>
#include <limits>

namespace offline {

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
      {json::Field<OfflineStorage>("novels", json::Presence::required, read_novels,
                                   [](const OfflineStorage& s) { return json::write(s.novels); })});
  return record;
}

namespace {

// The file as this program writes it, read straight from simdjson's document: every record an
// object of its own fields, each once and of its kind. Anything else (an unknown or repeated
// key, the array form of a record, a value of another kind, text that is not JSON) gives
// false, and the exact reader then reads the text or words its error; so the two never
// disagree on what a text holds.
namespace dom = simdjson::dom;

bool read_text(dom::element value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool read_optional_text(dom::element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_text(value, out.emplace());
}

bool read_i32(dom::element value, std::int32_t& out) {
  std::int64_t number;
  // A number with a fraction or an exponent is a double here, and refused as the reader does.
  if (value.type() != dom::element_type::INT64 || value.get_int64().get(number) != simdjson::SUCCESS ||
      number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<std::int32_t>(number);
  return true;
}

// Calls read(index of key, value) for each member; false at an unknown or repeated key, at a
// failed read, or when a field outside `optional_fields` is missing.
template <std::size_t N, class Read>
bool read_fields(dom::element value, const std::array<std::string_view, N>& keys,
                 unsigned optional_fields, Read read) {
  dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  unsigned seen = 0;
  for (const auto field : object) {
    std::size_t i = 0;
    while (i < N && keys[i] != field.key) ++i;
    if (i == N || (seen & (1u << i)) != 0) return false;
    seen |= 1u << i;
    if (!read(i, field.value)) return false;
  }
  return (seen | optional_fields) == (1u << N) - 1;
}

bool read_chapter(dom::element value, OfflineChapter& chapter) {
  static constexpr std::array<std::string_view, 5> kKeys = {"id", "chapter_number", "title",
                                                            "content", "is_manga"};
  return read_fields(value, kKeys, 0, [&](std::size_t i, dom::element item) {
    switch (i) {
      case 0: return read_text(item, chapter.id);
      case 1: return read_i32(item, chapter.chapter_number);
      case 2: return read_text(item, chapter.title);
      case 3: return read_text(item, chapter.content);
      default: return item.get_bool().get(chapter.is_manga) == simdjson::SUCCESS;
    }
  });
}

template <class T, class Read>
bool read_array(dom::element value, std::vector<T>& out, Read read) {
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  out.clear();
  out.reserve(array.size());
  for (const auto item : array) {
    if (!read(item, out.emplace_back())) return false;
  }
  return true;
}

bool read_novel(dom::element value, OfflineNovel& novel) {
  static constexpr std::array<std::string_view, 9> kKeys = {
      "id", "title", "author", "cover_image", "page_count", "format", "description", "tags",
      "chapters"};
  constexpr unsigned kOptional = 1u << 3 | 1u << 6;
  return read_fields(value, kKeys, kOptional, [&](std::size_t i, dom::element item) {
    switch (i) {
      case 0: return read_text(item, novel.id);
      case 1: return read_text(item, novel.title);
      case 2: return read_text(item, novel.author);
      case 3: return read_optional_text(item, novel.cover_image);
      case 4: return read_i32(item, novel.page_count);
      case 5: return read_text(item, novel.format);
      case 6: return read_optional_text(item, novel.description);
      case 7: return read_array(item, novel.tags, read_text);
      default: return read_array(item, novel.chapters, read_chapter);
    }
  });
}

bool read_store(dom::element root, OfflineStorage& store) {
  static constexpr std::array<std::string_view, 1> kKeys = {"novels"};
  return read_fields(root, kKeys, 0, [&](std::size_t, dom::element item) {
    dom::object novels;
    if (item.get_object().get(novels) != simdjson::SUCCESS) return false;
    for (const auto entry : novels) {
      OfflineNovel novel;
      if (!read_novel(entry.value, novel)) return false;
      store.novels.insert_or_assign(std::string(entry.key), std::move(novel));
    }
    return true;
  });
}

}  // namespace

std::optional<OfflineStorage> OfflineStorage::parse_usual(std::string_view text, std::size_t padding,
                                                         const std::function<void()>& text_done) {
  // simdjson reads up to SIMDJSON_PADDING bytes past the end; without them it would copy.
  if (padding < simdjson::SIMDJSON_PADDING) return std::nullopt;
  dom::parser parser;
  dom::element root;
  if (parser.parse(text.data(), text.size(), /*realloc_if_needed=*/false).get(root) !=
      simdjson::SUCCESS) {
    return std::nullopt;
  }
  // The document holds its own copy of every string.
  if (text_done) text_done();
  OfflineStorage store;
  if (!read_store(root, store)) return std::nullopt;
  return store;
}

std::expected<OfflineStorage, std::string> OfflineStorage::parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value).error());
  auto store = json_record().read(*value);
  if (!store) return std::unexpected(std::move(store).error());
  return std::move(*store);
}

}  // namespace offline
