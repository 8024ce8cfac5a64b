#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated tail.
bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, as lossy UTF-8 decoders commonly do.
std::string to_utf8_lossy(std::string_view bytes);

// Decodes the sequence at `i` (below s.size()) by the same strict rule as is_valid_utf8: for a
// well-formed one sets `out` to its code point, moves `i` past it and returns true; for a
// malformed one returns false and leaves `i` and `out` as they are.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& out);

// Appends the UTF-8 form of `c`, a code point below U+110000: one byte below U+0080, two below
// U+0800, three below U+10000, four above.
void append_utf8(std::string& out, char32_t c);

}  // namespace common
