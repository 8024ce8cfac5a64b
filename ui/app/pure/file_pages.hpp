// The page number text of the local-file reader; its buttons follow the catalogue's paging
// rules (catalog_paging.hpp), which also hold for an empty page list.
#pragma once

#include <cstddef>
#include <string>

namespace app {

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
