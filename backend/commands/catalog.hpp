// The catalogue records sent to the UI and the four catalogue commands: the most viewed
// titles, one title, a title's chapter list and one chapter's content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/commands/users.hpp"
#include "backend/models/chapter.hpp"
#include "backend/models/novel.hpp"

namespace commands {

struct NovelResponse {
  std::optional<std::string> id;  // "_id"
  std::string title;
  std::string type;
  std::string alt;
  std::string cover_url;  // "coverUrl"
  std::string description;
  std::string author;
  std::string artist;
  std::string status;
  std::optional<std::string> release_year;  // "releaseYear"
  std::vector<std::string> genres;
  std::vector<std::string> tags;
  std::int64_t views = 0;
  std::int32_t chapters = 0;  // as stored on the novel, not a count of chapter documents
  double rating = 0.0;        // a value that is not finite is written as null

  static NovelResponse from(models::Novel novel);
  static const common::json::Record<NovelResponse>& json_record();
  Json to_json() const;
};

struct ChapterInfo {
  std::string id;       // the chapter document's _id
  std::string chapter;  // the chapter number as text
  std::int32_t volume = 0;
  std::string title;
  bool is_paid = false;
  bool is_pending = false;
  std::int64_t views = 0;

  static ChapterInfo from(const models::Chapter& chapter);
  static ChapterInfo from(const models::MangaChapter& chapter);
  static const common::json::Record<ChapterInfo>& json_record();
  Json to_json() const;
};

struct ChapterContent {
  std::string title;
  std::string content;             // empty for a manga chapter
  std::vector<std::string> pages;  // empty for a text chapter
  bool is_paid = false;
  std::int32_t price = 0;

  static ChapterContent from(models::Chapter chapter);
  static ChapterContent from(models::MangaChapter chapter);
  static const common::json::Record<ChapterContent>& json_record();
  Json to_json() const;
};

// At most this many titles, the most viewed first.
inline constexpr std::int64_t kCatalogLimit = 100;

// Bodies of the catalogue commands.
Answer fetch_online_novels(std::string_view mongo_uri);
Answer get_novel_by_id(std::string_view mongo_uri, std::string_view novel_id);
Answer fetch_novel_chapters(std::string_view mongo_uri, std::string_view novel_id);
Answer fetch_chapter_content(std::string_view mongo_uri, std::string_view chapter_id,
                             bool is_manga);

}  // namespace commands
