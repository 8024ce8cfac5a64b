// The offline library's asynchronous commands: saving a novel the UI describes, and
// downloading one chapter of it from the catalogue database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/commands/offline_library.hpp"
#include "backend/models/chapter.hpp"
#include "backend/offline/managed_storage.hpp"
#include "common/expected.hpp"
#include "common/json_record.hpp"

namespace commands {

// The novel as the UI describes it (its whole catalogue record; other keys are skipped).
struct NovelForOffline {
  std::optional<std::string> id;  // "_id"
  std::string title;
  std::string type;
  std::string cover_url;  // "coverUrl"
  std::string description;
  std::string author;
  std::vector<std::string> tags;
  std::int32_t chapters = 0;  // the novel's chapter count

  // Strict per value; a repeated key is refused by this table, see read_novel_for_offline.
  static const common::json::Record<NovelForOffline>& json_record();
  bool operator==(const NovelForOffline&) const = default;
};

// The `novel` argument: an object (or the array of its values). Like any argument it
// holds one value per key, so a key the text repeats is read once, with its last value.
common::Expected<NovelForOffline> read_novel_for_offline(const common::json::Value& value);

offline::OfflineNovel to_offline_novel(NovelForOffline novel);

// Stores the novel under its id and saves. A novel already stored keeps its downloaded
// chapters and takes everything else from the new description.
common::Expected<void> save_novel_for_offline(offline::ManagedStorage& storage,
                                              NovelForOffline novel);

// Chapter-number rules for a downloaded chapter.
std::int32_t chapter_number_from_double(double number);
// A decimal 32-bit integer with at most one leading sign; anything else gives 0.
std::int32_t chapter_number_from_text(std::string_view text);

// A manga chapter's content: its pages as one compact JSON array; the empty text when the
// pages cannot be written as JSON.
std::string manga_content(const std::vector<std::string>& pages);

std::int32_t chapter_number_of(const models::ChapterNumber& number);

// A chapter as download_chapter reads it: from `chapters`, or from `manga_chapters`.
using FetchedChapter = std::variant<models::Chapter, models::MangaChapter>;

// The stored copy: id and is_manga from the call's arguments, the rest from the record.
offline::OfflineChapter to_offline_chapter(const FetchedChapter& fetched,
                                           const std::string& chapter_id, bool is_manga);

// download_chapter's database step: opens the database from mongo_uri (or the configured
// default when it is empty), reads the chapter by its ObjectId from `manga_chapters` or
// `chapters`. Takes no lock; the client is dropped before it answers.
common::Expected<FetchedChapter> fetch_chapter_for_offline(const std::string& mongo_uri,
                                                           const std::string& chapter_id,
                                                           bool is_manga);

// The part of download_chapter after the fetch: makes the stored copy, then locks, adds it
// under novel_id (replacing one with its id, keeping the list sorted) and saves.
common::Expected<void> store_fetched_chapter(offline::ManagedStorage& storage,
                                             const std::string& novel_id,
                                             const std::string& chapter_id, bool is_manga,
                                             const FetchedChapter& fetched);
common::Expected<void> store_downloaded_chapter(offline::ManagedStorage& storage,
                                                const std::string& novel_id,
                                                offline::OfflineChapter chapter);

// The command: the fetch with no lock held, then store_fetched_chapter.
common::Expected<void> download_chapter(offline::ManagedStorage& storage,
                                        const std::string& mongo_uri, const std::string& novel_id,
                                        const std::string& chapter_id, bool is_manga);

}  // namespace commands
