// The text form in which a stored date-time reaches the UI.
#pragma once

#include <cstdint>
#include <string>

namespace commands {

// UTC calendar time as "2024-03-05 7:08:09.12 +00:00:00": the year in at least four digits,
// the hour without a leading zero, the fraction of the second in as few digits as state it
// exactly (at least one). Outside the years -9999 to 9999 the plain millisecond count since the
// epoch is written instead.
std::string datetime_text(std::int64_t millis_since_epoch);

}  // namespace commands
