// Reading one chapter by its id from the collection of its kind.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "backend/commands/db_connection.hpp"
#include "backend/models/chapter.hpp"
#include "common/expected.hpp"

namespace commands {

// A text chapter from `chapters`, or a manga chapter from `manga_chapters`.
using ChapterRecord = std::variant<models::Chapter, models::MangaChapter>;

// The chapter whose _id is `oid`, from `manga_chapters` when is_manga, else from `chapters`;
// nothing when none matches, or the error text as the client gave it (not scrubbed).
common::Expected<std::optional<ChapterRecord>> find_chapter_by_id(const db::Connection& conn,
                                                                  const bson_oid_t& oid,
                                                                  bool is_manga);

}  // namespace commands
