// Full Unicode lower-casing of UTF-8 text, as the catalogue search compares titles and authors.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Lower-cases every code point by the Unicode lower-case mapping, including the one-to-many
// mapping of U+0130 and the final-sigma rule. Bytes that are not valid UTF-8 are kept as they are.
std::string to_lower(std::string_view text);

}  // namespace app
