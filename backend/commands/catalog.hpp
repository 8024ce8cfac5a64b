// The catalogue records sent to the UI and the catalogue commands: the most viewed titles, one
// title, a title's chapter list and one chapter's content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/commands/users.hpp"
#include "backend/models/chapter.hpp"
#include "backend/models/novel.hpp"
#include "common/records.hpp"

namespace commands {

// The answered records are the UI's own (common/records.hpp). Each is made from its stored
// record by a table of what each member takes (catalog.cpp).
using NovelResponse = common::records::Novel;
using ChapterInfo = common::records::ChapterInfo;
using ChapterContent = common::records::ChapterContent;

}  // namespace commands

template <>
struct common::records::Projection<models::Novel, commands::NovelResponse> {
  static commands::NovelResponse make(models::Novel novel);
};
template <>
struct common::records::Projection<models::Chapter, commands::ChapterInfo> {
  static commands::ChapterInfo make(const models::Chapter& chapter);
};
template <>
struct common::records::Projection<models::MangaChapter, commands::ChapterInfo> {
  static commands::ChapterInfo make(const models::MangaChapter& chapter);
};
template <>
struct common::records::Projection<models::Chapter, commands::ChapterContent> {
  static commands::ChapterContent make(models::Chapter chapter);
};
template <>
struct common::records::Projection<models::MangaChapter, commands::ChapterContent> {
  static commands::ChapterContent make(models::MangaChapter chapter);
};

namespace commands {

// At most this many titles, the most viewed first.
inline constexpr std::int64_t kCatalogLimit = 100;

// Bodies of the catalogue commands.
common::Expected<std::vector<NovelResponse>> fetch_online_novels(std::string_view mongo_uri);
common::Expected<NovelResponse> get_novel_by_id(std::string_view mongo_uri,
                                                std::string_view novel_id);
common::Expected<std::vector<ChapterInfo>> fetch_novel_chapters(std::string_view mongo_uri,
                                                                std::string_view novel_id);
common::Expected<ChapterContent> fetch_chapter_content(std::string_view mongo_uri,
                                                       std::string_view chapter_id, bool is_manga);

}  // namespace commands
