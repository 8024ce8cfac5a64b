// How the stored forms of ids and date-times become the texts the UI gets: the conversions that
// the commands' projections of stored records share.
#pragma once

#include <optional>
#include <string>

#include "backend/commands/datetime.hpp"
#include "backend/models/bson_types.hpp"

namespace commands {

// An id as its 24 lower-case hex digits.
inline constexpr auto hex_text = [](const models::ObjectId& id) { return id.to_hex(); };

// A stored date-time as datetime_text() writes it; none stays none.
inline constexpr auto optional_datetime_text =
    [](const std::optional<models::DateTime>& at) -> std::optional<std::string> {
  if (!at) return std::nullopt;
  return datetime_text(at->millis);
};

}  // namespace commands
