#include "backend/offline/offline_storage.hpp"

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
