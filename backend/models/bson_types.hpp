#pragma once

// The two BSON value kinds that records hold beyond plain numbers and texts.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models {

// The 12 bytes of a BSON ObjectId.
struct ObjectId {
  std::array<std::uint8_t, 12> bytes{};

  // 24 lowercase hexadecimal digits, two per byte, high half first.
  std::string to_hex() const;
  // Exactly 24 hexadecimal digits in either case.
  static std::optional<ObjectId> from_hex(std::string_view hex);

  auto operator<=>(const ObjectId&) const = default;
};

// A BSON UTC date-time: signed milliseconds since the Unix epoch.
struct DateTime {
  std::int64_t millis = 0;

  auto operator<=>(const DateTime&) const = default;
};

}  // namespace models
