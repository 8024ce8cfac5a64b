#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/documents/file.hpp"
#include "backend/documents/zip_archive.hpp"
#include "common/expected.hpp"

namespace documents {

// Container and package documents larger than this are refused.
inline constexpr std::uint64_t kMaxXmlBytes = std::uint64_t{16} << 20;

// An EPUB opened for its package document: metadata, manifest and spine.
// Errors are the texts the UI shows: "Archive Error: …", "XML Error: …", "I/O Error: …",
// "Invalid EPub".
class EpubBook {
 public:
  static common::Expected<EpubBook> open(const std::string& path);
  // `resource_limit` caps the cover and each chapter.
  static common::Expected<EpubBook> open(File file, std::uint64_t resource_limit = kMaxEntryBytes);

  // The text of the package's first Dublin Core title and creator, all of it, unchanged.
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& creator() const { return creator_; }
  std::size_t spine_size() const { return spine_.size(); }

  // The cover image's bytes; nothing when the book names no cover or it cannot be read.
  std::optional<std::string> cover();
  // The document of one spine item as UTF-8 text; nothing when it is missing, unreadable or
  // not valid UTF-8. `index` must be below spine_size().
  std::optional<std::string> spine_text(std::size_t index);

 private:
  struct Resource {
    std::string path;  // the entry name inside the archive
    std::string media_type;
    std::string properties;
  };

  EpubBook(ZipArchive archive, std::uint64_t limit)
      : archive_(std::move(archive)), resource_limit_(limit) {}
  common::Expected<void> load();
  std::optional<std::string> read_resource(const std::string& id);

  ZipArchive archive_;
  std::uint64_t resource_limit_;
  std::optional<std::string> title_;
  std::optional<std::string> creator_;
  std::map<std::string, Resource, std::less<>> manifest_;
  std::vector<std::string> spine_;  // idrefs in reading order
  std::string cover_id_;
};

// Resolves a manifest href (a relative URL) against the folder of the package document.
std::string resolve_href(std::string_view base_dir, std::string_view href);

}  // namespace documents
