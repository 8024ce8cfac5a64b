#pragma once
// How the file rules report a failure: each store words it in its own texts.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The failures of the careful reads (read_file.hpp) that no errno value names; those are
// positive.
inline constexpr int kNotRegularFile = -1;  // the path names a FIFO, a device or a socket
inline constexpr int kFileTooLarge = -2;    // the file holds more than the read may take

// The system's text for an errno value, or the words for kNotRegularFile and kFileTooLarge.
std::string system_text(int error);

// Where a file operation stopped: what was being done ("cannot write"), on which path, and the
// errno value (or one of the values above).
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
