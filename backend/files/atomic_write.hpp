// Whole-file replacement that a crash cannot tear: at any moment the path holds either the old
// content or the new one.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

namespace files {

// Where a replacement stopped: what was being done ("cannot write"), to which file, and errno.
struct WriteFailure {
  std::string_view step;
  std::filesystem::path path;
  int error = 0;
};

// Writes `bytes` to a fresh temporary file "<temp_prefix><name>.tmp-XXXXXX" (mode 0600) in the
// folder of `path`, fsyncs it, renames it over `path` and fsyncs the folder. The folder must
// exist; on failure the temporary file is removed and `path` is untouched.
std::expected<void, WriteFailure> replace_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes,
                                                     std::string_view temp_prefix = {});

}  // namespace files
