#pragma once
// How the file rules report a failure: each store words it in its own texts.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// Where a file operation stopped: what was being done ("cannot write"), on which path, and the
// errno value.
struct Failure {
  std::string_view step;
  std::filesystem::path path;
  int error = 0;

  // "<step> <path>: <the system's text>", e.g. "cannot write /d/.f.tmp-x: No space left on device".
  std::string text() const;
  // The system's text alone.
  std::string system_text() const;
};

}  // namespace files
