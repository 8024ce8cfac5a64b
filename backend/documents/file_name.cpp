/*
 * Splits a path's last component by scanning from the right, on the text alone, without asking the
 * file system.
 */
#include "backend/documents/file_name.hpp"

namespace documents {

FileNameParts split_file_name(std::string_view path) {
  std::string_view name;
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    if (last.empty() || last == ".") continue;
    name = last;
    break;
  }
  if (name.empty() || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 belongs to the stem, so ".epub" has no extension, while "name." has an empty
  // one.
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace documents
