// Which titles are manga: the one rule shared by the back end's chapter lookup and the UI.
#pragma once

#include <string_view>

namespace common {

inline constexpr std::string_view kMangaType = "manga";

// Byte for byte and case-sensitive, without trimming: "Manga" or "manga " is a text title.
inline bool is_manga_type(std::string_view type) {
  return type == kMangaType;
}

}  // namespace common
