// Where the offline library file lives: the per-user data folder of the application.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/expected.hpp"

namespace offline {

inline constexpr const char* kStorageFileName = "offline_storage.json";

// The application's data folder when no shell hands in its own: files::data_dir of the
// application identifier. The error is "unknown path" when it cannot be determined.
common::Expected<std::filesystem::path> app_data_dir();

// Answers the application's data folder, or the reason it cannot be determined. The shell
// hands in its own (the application handle's data_dir); app_data_dir is the default.
using DataDirResolver = std::function<common::Expected<std::filesystem::path>()>;

// The data folder joined with the file name; touches nothing on disk. The error is
// "Failed to get app data dir: " and the resolver's text.
common::Expected<std::filesystem::path> get_storage_path(const DataDirResolver& data_dir);
common::Expected<std::filesystem::path> get_storage_path();

}  // namespace offline
