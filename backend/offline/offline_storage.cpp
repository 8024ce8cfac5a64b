#include "backend/offline/offline_storage.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "backend/offline/file_writer.hpp"
#include "common/expected.hpp"
#include "common/utf8.hpp"

namespace offline {

using Json = nlohmann::ordered_json;

std::string novel_not_found(const std::string& novel_id) {
  return "Novel " + novel_id + " not found";
}

namespace json = common::json;

namespace {

// The novels map read in place: a later key replaces an earlier one. (Reading it whole into a
// result first trips a false -Wfree-nonheap-object of GCC 12 on the map's inline bucket.)
std::optional<std::string> read_novels(OfflineStorage& store, const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a map");
  for (const auto& [key, item] : value.as_object()) {
    auto novel = OfflineNovel::json_record().read(item);
    if (!novel) return std::move(novel).error();
    store.novels.insert_or_assign(key, std::make_shared<OfflineNovel>(std::move(*novel)));
  }
  return std::nullopt;
}

}  // namespace

// The store's one member; its novels are the records of common/records.hpp, whose tables the
// file's writer (file_writer.cpp) and its quick reader (file_reader.cpp) walk too.
const json::Record<OfflineStorage>& OfflineStorage::json_record() {
  static const json::Record<OfflineStorage> record(
      "OfflineStorage", {json::Field<OfflineStorage>("novels", json::Presence::required,
                                                     read_novels, [](const OfflineStorage& s) {
                                                       auto out = nlohmann::ordered_json::object();
                                                       for (const auto& [key, novel] : s.novels)
                                                         out[key] = json::write(*novel);
                                                       return out;
                                                     })});
  return record;
}

namespace {

std::string serialize_failure() {
  return "Failed to serialize storage: " + std::string(incomplete_pieces_reason());
}

}  // namespace

common::Expected<std::string> OfflineStorage::to_pretty_text() const {
  std::string text;
  auto pieces = pretty_store_pieces(*this);
  pieces->drain_into(text);
  if (!pieces->complete()) return common::unexpected(serialize_failure());
  return text;
}

common::Expected<void> OfflineStorage::save(const std::filesystem::path& path) const {
  // The data folder is private to the user, so a folder made here gets mode 0700.
  if (auto folder = path.parent_path(); !folder.empty()) {
    if (auto made = files::make_private_dir(folder); !made)
      return common::unexpected("Failed to create directory: " + made.error().system_text());
  }
  // Written as it is made: a large library is never held a second time as one text.
  auto pieces = pretty_store_pieces(*this);
  auto written = files::replace_atomically(path, *pieces);
  if (!pieces->complete()) return common::unexpected(serialize_failure());
  if (!written) {
    return common::unexpected("Failed to write offline storage: " + written.error().system_text());
  }
  return {};
}

common::Expected<OfflineStorage> OfflineStorage::load(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OfflineStorage{};

  // The usual file is read a piece at a time, its records made as it goes, so that a large
  // library is never held twice (text and records).
  if (auto opened = files::File::open_read(path)) {
    if (auto usual = read_usual(opened->fd())) return std::move(*usual);
  }
  // Another form, or no read at all: the exact reader reads the whole text, or words the error.
  // Without a limit: the library is the reader's own, however large it has grown.
  auto file = files::read_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) {
    return common::unexpected("Failed to read offline storage: " + file.error().system_text());
  }
  const std::string_view text = *file;
  if (!common::is_valid_utf8(text)) {
    return common::unexpected(
        std::string("Failed to read offline storage: stream did not contain valid UTF-8"));
  }
  auto store = parse(text);
  if (!store) return common::unexpected("Failed to parse offline storage: " + store.error());
  return store;
}

bool OfflineStorage::operator==(const OfflineStorage& other) const {
  if (novels.size() != other.novels.size()) return false;
  for (const auto& [key, novel] : novels) {
    auto it = other.novels.find(key);
    if (it == other.novels.end() || *it->second != *novel) return false;
  }
  return true;
}

void OfflineStorage::add_novel(OfflineNovel novel) {
  std::string key = novel.id;
  novels.insert_or_assign(std::move(key), std::make_shared<OfflineNovel>(std::move(novel)));
}

OfflineNovel* OfflineStorage::writable_novel(const std::string& novel_id) {
  auto it = novels.find(novel_id);
  if (it == novels.end()) return nullptr;
  auto& shared = it->second;
  // Snapshots are taken only under the store's mutex, which the caller holds: a count of one
  // cannot grow meanwhile. The fence orders this thread's changes after the last reads of a
  // snapshot that has just let go.
  if (shared.use_count() != 1) shared = std::make_shared<OfflineNovel>(*shared);
  std::atomic_thread_fence(std::memory_order_acquire);
  // Every entry is made by make_shared<OfflineNovel>, so the object itself is not const.
  return const_cast<OfflineNovel*>(shared.get());
}

common::Expected<void> OfflineStorage::add_chapter(const std::string& novel_id,
                                                   OfflineChapter chapter) {
  OfflineNovel* novel = writable_novel(novel_id);
  if (!novel) return common::unexpected(novel_not_found(novel_id));
  auto& chapters = novel->chapters;
  std::erase_if(chapters, [&](const OfflineChapter& c) { return c.id == chapter.id; });
  chapters.push_back(std::move(chapter));
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const OfflineChapter& a, const OfflineChapter& b) {
                     return a.chapter_number < b.chapter_number;
                   });
  return {};
}

const OfflineNovel* OfflineStorage::get_novel(const std::string& novel_id) const {
  auto it = novels.find(novel_id);
  return it == novels.end() ? nullptr : it->second.get();
}

const OfflineChapter* OfflineStorage::get_chapter(const std::string& novel_id,
                                                  const std::string& chapter_id) const {
  const OfflineNovel* novel = get_novel(novel_id);
  if (!novel) return nullptr;
  for (const auto& chapter : novel->chapters) {
    if (chapter.id == chapter_id) return &chapter;
  }
  return nullptr;
}

bool OfflineStorage::is_chapter_downloaded(const std::string& novel_id,
                                           const std::string& chapter_id) const {
  return get_chapter(novel_id, chapter_id) != nullptr;
}

std::vector<const OfflineNovel*> OfflineStorage::get_all_novels() const {
  std::vector<const OfflineNovel*> out;
  out.reserve(novels.size());
  for (const auto& [key, novel] : novels) out.push_back(novel.get());
  return out;
}

NovelsSnapshot OfflineStorage::snapshot() const {
  NovelsSnapshot out;
  out.reserve(novels.size());
  for (const auto& [key, novel] : novels) out.push_back(novel);
  return out;
}

bool OfflineStorage::remove_novel(const std::string& novel_id) {
  return novels.erase(novel_id) > 0;
}

common::Expected<bool> OfflineStorage::remove_chapter(const std::string& novel_id,
                                                      const std::string& chapter_id) {
  auto it = novels.find(novel_id);
  if (it == novels.end()) return common::unexpected(novel_not_found(novel_id));
  const auto& chapters = it->second->chapters;
  if (std::none_of(chapters.begin(), chapters.end(),
                   [&](const OfflineChapter& c) { return c.id == chapter_id; })) {
    return false;
  }
  return std::erase_if(writable_novel(novel_id)->chapters,
                       [&](const OfflineChapter& c) { return c.id == chapter_id; }) > 0;
}

}  // namespace offline

// The saved records as the back end reads and writes them.
const common::json::Record<offline::OfflineChapter>& offline::OfflineChapter::json_record() {
  return common::json::record_of("OfflineChapter", common::records::offline_chapter_fields());
}

const common::json::Record<offline::OfflineNovel>& offline::OfflineNovel::json_record() {
  return common::json::record_of("OfflineNovel", common::records::offline_novel_fields());
}
