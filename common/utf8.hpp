#pragma once

#include <string>
#include <string_view>

namespace common {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated tail.
bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, as lossy UTF-8 decoders commonly do.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace common
