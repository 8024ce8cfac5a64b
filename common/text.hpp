#pragma once

#include <string>
#include <string_view>

namespace common {

// Replaces every occurrence of `needle`, scanning on after each replacement (so `with` is never
// searched again). An empty needle leaves the text as it is.
void replace_all(std::string& text, std::string_view needle, std::string_view with);

// `text` with its ASCII letters in lower case and every other byte as it was.
std::string ascii_lower(std::string text);

// Whether `a` and `b` are the same text, ASCII letters matching in either case and every other
// byte exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Where `needle` first stands in `text` at or after `from`, ASCII letters matching in either
// case and every other byte exactly; npos when it does not.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle,
                               std::size_t from = 0);

// replace_all with the needle found by find_ignoring_case.
void replace_all_ignoring_case(std::string& text, std::string_view needle, std::string_view with);

}  // namespace common
