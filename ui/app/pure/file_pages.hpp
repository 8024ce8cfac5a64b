// The page controls of the local-file reader, over a list that may be empty. None of the
// arithmetic wraps: page indices stay within [0, last_index].
#pragma once

#include <cstddef>
#include <string>

namespace app {

// The list length minus one, and 0 for an empty list.
inline std::size_t last_page_index(std::size_t pages) {
  return pages == 0 ? 0 : pages - 1;
}
inline bool file_can_go_prev(std::size_t page) {
  return page > 0;
}
inline bool file_can_go_next(std::size_t page, std::size_t pages) {
  return page < last_page_index(pages);
}
inline std::size_t file_prev_page(std::size_t page) {
  return page > 0 ? page - 1 : 0;
}
inline std::size_t file_next_page(std::size_t page, std::size_t pages) {
  return file_can_go_next(page, pages) ? page + 1 : page;
}
// The shown page number, the index plus one; the last index of size_t shows as itself plus one
// in decimal rather than wrapping to 0.
inline std::string page_number_text(std::size_t page) {
  if (page == static_cast<std::size_t>(-1)) {
    std::string s = std::to_string(page);
    // Adds one in decimal: the digits of SIZE_MAX never end in 9.
    s.back() = static_cast<char>(s.back() + 1);
    return s;
  }
  return std::to_string(page + 1);
}

}  // namespace app
