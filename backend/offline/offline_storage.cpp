#include "backend/offline/offline_storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/offline/file_writer.hpp"
#include "common/utf8.hpp"

namespace offline {

using Json = nlohmann::ordered_json;

std::string novel_not_found(const std::string& novel_id) {
  return "Novel " + novel_id + " not found";
}

Json to_json(const OfflineChapter& chapter) {
  return OfflineChapter::json_record().write(chapter);
}

Json to_json(const OfflineNovel& novel) {
  return OfflineNovel::json_record().write(novel);
}

Json OfflineStorage::to_json() const {
  return json_record().write(*this);
}

std::expected<std::string, std::string> OfflineStorage::to_pretty_text() const {
  auto text = write_pretty(*this);
  if (!text) return std::unexpected("Failed to serialize storage: " + text.error());
  return text;
}

namespace {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::expected<void, std::string> OfflineStorage::save(const std::filesystem::path& path) const {
  // The data folder is private to the user, so a folder made here gets mode 0700.
  if (auto folder = path.parent_path(); !folder.empty()) {
    if (auto made = files::make_private_dir(folder); !made)
      return std::unexpected("Failed to create directory: " + made.error().system_text());
  }
  auto text = to_pretty_text();
  if (!text) return std::unexpected(text.error());
  if (auto written = files::replace_atomically(path, *text); !written) {
    return std::unexpected("Failed to write offline storage: " + written.error().system_text());
  }
  return {};
}

std::expected<OfflineStorage, std::string> OfflineStorage::load(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OfflineStorage{};

  auto text = read_whole_file(path);
  if (!text) return std::unexpected("Failed to read offline storage: " + text.error());
  if (!common::is_valid_utf8(*text)) {
    return std::unexpected(
        std::string("Failed to read offline storage: stream did not contain valid UTF-8"));
  }
  auto store = parse(*text);
  if (!store) return std::unexpected("Failed to parse offline storage: " + store.error());
  return store;
}

void OfflineStorage::add_novel(OfflineNovel novel) {
  std::string key = novel.id;
  novels.insert_or_assign(std::move(key), std::move(novel));
}

std::expected<void, std::string> OfflineStorage::add_chapter(const std::string& novel_id,
                                                             OfflineChapter chapter) {
  auto it = novels.find(novel_id);
  if (it == novels.end()) return std::unexpected(novel_not_found(novel_id));
  auto& chapters = it->second.chapters;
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
  return it == novels.end() ? nullptr : &it->second;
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
  for (const auto& [key, novel] : novels) out.push_back(&novel);
  return out;
}

bool OfflineStorage::remove_novel(const std::string& novel_id) {
  return novels.erase(novel_id) > 0;
}

std::expected<bool, std::string> OfflineStorage::remove_chapter(const std::string& novel_id,
                                                                const std::string& chapter_id) {
  auto it = novels.find(novel_id);
  if (it == novels.end()) return std::unexpected(novel_not_found(novel_id));
  return std::erase_if(it->second.chapters,
                       [&](const OfflineChapter& c) { return c.id == chapter_id; }) > 0;
}

}  // namespace offline
