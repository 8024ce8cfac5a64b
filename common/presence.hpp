#pragma once

#include <cstdint>

namespace common {

// How a member's value must be present when its record is read, by the JSON and the BSON
// readers alike.
enum class Presence : std::uint8_t {
  required,   // a missing key is "missing field `k`"
  optional,   // a std::optional member: a missing key or null gives none
  defaulted,  // a missing key keeps the member's default; a present value, null included, goes
              // to the reader; may also be left out at the end of the array form
};

}  // namespace common
