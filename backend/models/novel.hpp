#pragma once

// A title of the catalogue (collection `novels`) with the records nested in it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/models/bson_types.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

struct Vote : Readable<Vote> {
  std::optional<ObjectId> user_id;     // "userId"
  std::int32_t rating = 0;             // "rating", required
  std::optional<DateTime> created_at;  // "createdAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Vote&) const = default;
};

struct Ratings : Readable<Ratings> {
  double average = 0.0;     // "average"
  std::int32_t count = 0;   // "count"
  std::vector<Vote> votes;  // "votes"

  static const detail::RecordDef& record_def();
  bool operator==(const Ratings&) const = default;
};

struct Award : Readable<Award> {
  std::int32_t year = 0;               // "year", required
  std::string category;                // "category", required
  std::string category_name;           // "categoryName", required
  std::optional<std::string> icon;     // "icon"
  std::optional<DateTime> awarded_at;  // "awardedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Award&) const = default;
};

struct Badge : Readable<Badge> {
  std::string type;                    // "type", required
  std::optional<DateTime> awarded_at;  // "awardedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Badge&) const = default;
};

struct Relation : Readable<Relation> {
  ObjectId novel_id;                 // "novelId", required
  std::string relation_type;         // "relationType", required
  std::optional<DateTime> added_at;  // "addedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Relation&) const = default;
};

// The fields in declaration order; "_id", "title" and "type" are required.
struct Novel : Readable<Novel> {
  ObjectId id;                                  // "_id"
  std::string title;                            // "title"
  std::string type;                             // "type"; exactly "manga" means manga chapters
  std::string alt;                              // "alt"
  std::string cover_url;                        // "coverUrl"
  bool blur_cover = false;                      // "blurCover"
  std::string description;                      // "description"
  std::string author;                           // "author"
  std::string artist;                           // "artist"
  std::string status;                           // "status", text or number
  std::optional<std::string> release_year;      // "releaseYear", text or number
  std::string age_rating;                       // "ageRating"
  std::vector<std::string> alternative_titles;  // "alternativeTitles"
  std::vector<std::string> genres;              // "genres"
  std::vector<std::string> tags;                // "tags"
  std::int64_t views = 0;                       // "views"
  std::int32_t chapters = 0;                    // "chapters"
  double rating = 0.0;                          // "rating"
  Ratings ratings;                              // "ratings"
  std::vector<Badge> badges;                    // "badges"
  std::vector<Award> awards;                    // "awards"
  bool is_poll_winner = false;                  // "isPollWinner"
  bool is_staff_pick = false;                   // "isStaffPick"
  std::vector<Relation> relations;              // "relations"
  std::optional<DateTime> created_at;           // "createdAt"
  std::optional<DateTime> updated_at;           // "updatedAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Novel&) const = default;
};

}  // namespace models
