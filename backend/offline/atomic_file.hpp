// Whole-file replacement that a crash cannot tear: at any moment the path holds either the old
// content or the new one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace offline {

// Writes bytes to a fresh temporary file in the same folder, fsyncs it, renames it over path
// and fsyncs the folder. The folder must exist. The error is the system's text.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view bytes);

// Renames path to "<name>.unreadable-<UTC time>" (with a counter if that exists) in the same
// folder and answers the new path. The error is the system's text.
std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path);

}  // namespace offline
