// Strict reading of the offline library file.
#pragma once

#include <string_view>

namespace offline {

bool is_valid_utf8(std::string_view text);

}  // namespace offline
