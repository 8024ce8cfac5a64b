#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace documents {

// The final component of a path, split at its last dot.
struct FileNameParts {
  std::string stem;                      // raw bytes; may not be valid UTF-8
  std::optional<std::string> extension;  // absent: no dot, or the only dot comes first
};

// Splits the last component of `path` ('/' separated; empty and "." components are skipped,
// as path libraries do). A path whose last component is ".." or that has none gives an empty
// stem and no extension.
FileNameParts split_file_name(std::string_view path);

}  // namespace documents
