#pragma once

#include <string>
#include <string_view>

namespace common {

// Replaces every occurrence of `needle`, scanning on after each replacement (so `with` is never
// searched again). An empty needle leaves the text as it is.
void replace_all(std::string& text, std::string_view needle, std::string_view with);

}  // namespace common
