#pragma once

// The fields of a ZIP's records: unsigned little-endian integers of 2, 4 or 8 bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace documents {

// The `bytes`-byte field at `at` of `s`, which holds it whole.
inline std::uint64_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace documents
