// The offline library: novels saved for reading without a network, each with its downloaded
// chapters, and the file that keeps them between runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/json_record.hpp"
#include "common/records.hpp"

namespace offline {

// A saved novel and one of its chapters: the records the UI reads too (common/records.hpp).
using OfflineChapter = common::records::OfflineChapter;
using OfflineNovel = common::records::OfflineNovel;

// The novels as one moment of the store saw them; they stay as they were, whatever the store
// does after, and may be read from any thread.
using NovelsSnapshot = std::vector<std::shared_ptr<const OfflineNovel>>;

// Not safe for concurrent use: the one mutex of ManagedStorage guards it. Each novel is shared
// with the snapshots taken of it, and copied before a change while one still holds it.
class OfflineStorage {
 public:
  // Iteration order is unspecified; nothing may depend on it. Entries are never null; a novel
  // is changed only through writable_novel().
  std::unordered_map<std::string, std::shared_ptr<const OfflineNovel>> novels;

  static const common::json::Record<OfflineStorage>& json_record();
  // Compares the novels, not where they are kept.
  bool operator==(const OfflineStorage& other) const;

  // A missing (or unqueryable) file gives an empty store; an unreadable or malformed one an error.
  static common::Expected<OfflineStorage> load(const std::filesystem::path& path);
  // Reads the file's text form strictly: duplicate fields refused inside a record, a repeated
  // novel key replaced by its later entry. The error is the JSON reader's text.
  static common::Expected<OfflineStorage> parse(std::string_view text);
  // The quick read of a text in the form save() writes; none when the text is anything else,
  // for parse() to read or to explain. The text is taken `most_per_read` bytes at a time at
  // most, as a file would be.
  static std::optional<OfflineStorage> parse_usual(
      std::string_view text, std::size_t most_per_read = std::numeric_limits<std::size_t>::max());
  // The same quick read of an open file, from where it stands to its end. The records are made
  // as the file is read, so that besides them no more than the largest novel's text is held.
  // None when the file is in another form or cannot be read.
  static std::optional<OfflineStorage> read_usual(int fd);

  // Replaces the file atomically with the pretty form. Never changes the store.
  common::Expected<void> save(const std::filesystem::path& path) const;
  // The pretty form, exactly as saved.
  common::Expected<std::string> to_pretty_text() const;

  // Replaces any entry under novel.id whole, chapters included.
  void add_novel(OfflineNovel novel);
  // The stored novel, to be changed in place: copied first when a snapshot still holds it.
  // Null when the novel is not stored.
  OfflineNovel* writable_novel(const std::string& novel_id);
  // Replaces a chapter with the same id, then stable-sorts the list by chapter_number.
  common::Expected<void> add_chapter(const std::string& novel_id, OfflineChapter chapter);

  // References stay valid only while the caller holds the store's mutex.
  const OfflineNovel* get_novel(const std::string& novel_id) const;
  const OfflineChapter* get_chapter(const std::string& novel_id,
                                    const std::string& chapter_id) const;
  bool is_chapter_downloaded(const std::string& novel_id, const std::string& chapter_id) const;
  std::vector<const OfflineNovel*> get_all_novels() const;
  // Every novel, in the order get_all_novels() gives them, kept alive by the snapshot.
  NovelsSnapshot snapshot() const;

  bool remove_novel(const std::string& novel_id);
  // True when a chapter was removed; an error when the novel is not stored.
  common::Expected<bool> remove_chapter(const std::string& novel_id, const std::string& chapter_id);
};

std::string novel_not_found(const std::string& novel_id);

}  // namespace offline
