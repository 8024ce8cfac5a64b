// A user's reading list: the entries joined with their novels for the UI, and adding and
// removing entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/commands/answer.hpp"
#include "backend/commands/users.hpp"
#include "backend/models/reading_list.hpp"
#include "common/json_value.hpp"
#include "common/records.hpp"

namespace commands {

// A reading-list entry as the UI reads it (common/records.hpp), made from the stored entry; the
// command fills in its novel's fields.
using ReadingListResponse = common::records::ReadingListItem;

// Bodies of the reading-list commands. The two that answer entries write the JSON text
// themselves, so that a rating keeps its shortest digits ("4.0", "1e16").
common::Expected<Written<std::vector<ReadingListResponse>>> get_user_reading_list(
    std::string_view mongo_uri, std::string_view user_id);
// At most this many novels are looked up by one query of get_user_reading_list.
inline constexpr std::size_t kReadingListLookupChunk = 1000;
// Inserts the entry, or sets the status of the one already there; answers the entry as
// models::ReadingList writes it.
common::Expected<Written<common::json::Value>> add_to_reading_list(std::string_view mongo_uri,
                                                                   std::string_view user_id,
                                                                   std::string_view novel_id,
                                                                   std::string_view status);
// Answers whether an entry was deleted.
common::Expected<bool> remove_from_reading_list(std::string_view mongo_uri,
                                                std::string_view user_id,
                                                std::string_view novel_id);

}  // namespace commands

template <>
struct common::records::Projection<models::ReadingList, commands::ReadingListResponse> {
  static commands::ReadingListResponse make(const models::ReadingList& entry);
};
