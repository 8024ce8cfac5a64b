// A user's reading list: the entries joined with their novels for the UI, and adding and
// removing entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backend/commands/users.hpp"
#include "backend/models/reading_list.hpp"

namespace commands {

struct ReadingListResponse {
  std::optional<std::string> id;  // "_id"
  std::string user_id;
  std::string novel_id;
  std::string status;
  std::optional<double> rating;            // null also when not finite
  std::optional<std::string> added_at;     // "addedAt", the date-time text
  std::optional<std::string> novel_title;  // the novel's fields: none unless it was found
  std::optional<std::string> novel_cover;  // none also when the cover address is empty
  std::optional<std::string> novel_author;

  static ReadingListResponse from(const models::ReadingList& entry);
  // Appends the compact JSON object: all nine keys in order, absent values as null, the rating
  // by models::write_rating_field.
  void append_json(std::string& out) const;
};

// Bodies of the reading-list commands. The two that answer entries write the JSON text
// themselves, so every rating is written by models::write_rating_field.
RawAnswer get_user_reading_list(std::string_view mongo_uri, std::string_view user_id);
// At most this many novels are looked up by one query of get_user_reading_list.
inline constexpr std::size_t kReadingListLookupChunk = 1000;
// Inserts the entry, or sets the status of the one already there; answers the entry as
// models::ReadingList writes it.
RawAnswer add_to_reading_list(std::string_view mongo_uri, std::string_view user_id,
                              std::string_view novel_id, std::string_view status);
// Answers whether an entry was deleted.
Answer remove_from_reading_list(std::string_view mongo_uri, std::string_view user_id,
                                std::string_view novel_id);

}  // namespace commands
