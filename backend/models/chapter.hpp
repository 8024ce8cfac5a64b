#pragma once

// Text chapters (collection `chapters`) and manga chapters (collection `manga_chapters`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/models/bson_types.hpp"
#include "backend/models/chapter_number.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

// The fields in declaration order; "_id", "novel_id", "chapter", "title" and "content"
// are required.
struct Chapter : Readable<Chapter> {
  ObjectId id;                           // "_id"
  std::string novel_id;                  // "novel_id", the novel's id as text
  ChapterNumber chapter;                 // "chapter"
  std::int32_t volume = 0;               // "volume"
  std::string title;                     // "title"
  std::string content;                   // "content"
  std::int64_t views = 0;                // "views"
  bool is_early_access = false;          // "isEarlyAccess"
  bool is_paid = false;                  // "isPaid"
  std::int32_t price = 0;                // "price"
  std::optional<DateTime> paid_until;    // "paidUntil"
  bool is_pending = false;               // "isPending"
  std::optional<DateTime> published_at;  // "publishedAt"
  std::optional<DateTime> created_at;    // "createdAt"
  std::optional<DateTime> updated_at;    // "updatedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Chapter&) const = default;
};

// The fields in declaration order; "_id", "novel_id", "chapter" and "pages" are required.
struct MangaChapter : Readable<MangaChapter> {
  ObjectId id;                         // "_id"
  ObjectId novel_id;                   // "novel_id"
  std::string chapter;                 // "chapter", always a text
  std::int32_t volume = 0;             // "volume"
  std::string title;                   // "title"
  std::vector<std::string> pages;      // "pages", page image addresses in reading order
  std::int64_t views = 0;              // "views"
  bool is_paid = false;                // "isPaid"
  std::int32_t price = 0;              // "price"
  std::optional<DateTime> paid_until;  // "paidUntil"
  bool is_pending = false;             // "isPending"
  std::optional<DateTime> created_at;  // "createdAt"
  std::optional<DateTime> updated_at;  // "updatedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const MangaChapter&) const = default;
};

}  // namespace models
