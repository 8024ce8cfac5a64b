#pragma once
// Reading a whole file.

#include <filesystem>
#include <string>

#include "backend/files/failure.hpp"
#include "common/expected.hpp"

namespace files {

// Every byte of the file at `path`, as it is. The failure's step is "cannot read", with the
// errno value of the open or the read that failed (a folder fails with EISDIR).
common::Expected<std::string, Failure> read_file(const std::filesystem::path& path);

}  // namespace files
