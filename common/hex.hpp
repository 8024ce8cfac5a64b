// Hexadecimal digits: the value of one, and bytes as two digits each (an ObjectId's 12 bytes as
// its 24 digits, a token, a content tag).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace common {

// The value of one hexadecimal digit in either case, or -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lowercase digits, by value.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// Each byte as two lowercase digits, high half first.
inline void append_hex(std::string& out, std::span<const unsigned char> bytes) {
  for (const unsigned char b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
}

// Fills `out` from exactly two digits a byte, in either case, high half first. False, with
// `out` as it was, when `hex` has another length or a character that is no digit.
inline bool bytes_from_hex(std::string_view hex, std::span<unsigned char> out) {
  if (hex.size() != 2 * out.size()) return false;
  for (const char c : hex) {
    if (hex_value(c) < 0) return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
  }
  return true;
}

}  // namespace common
