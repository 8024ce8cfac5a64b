#pragma once
// Keeping a file that exists but cannot be loaded: it is moved out of the way before the first
// save, so that a save never silently overwrites it.

#include <filesystem>
#include <string_view>

#include "backend/files/failure.hpp"
#include "common/expected.hpp"

namespace files {

// Moves `path` to "<path><stem>" in the same folder, or to "<path><stem>-<n>" (n from 1) while
// that name is taken, and answers the new name. A name that exists is never replaced: the file
// gets its new name by link(2) before the old one is removed, and where the file system has no
// hard links, by a rename onto a name found free. The failure's step is "cannot move aside",
// with EEXIST when no free name was left.
common::Expected<std::filesystem::path, Failure> set_aside(const std::filesystem::path& path,
                                                           std::string_view stem);

}  // namespace files
