#pragma once
// The per-user data folder: where it is, and how it is made. The one rule for every file the app
// keeps there (store.json, offline_storage.json).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/files/failure.hpp"
#include "common/expected.hpp"

namespace files {

// The application's identifier. It names the per-user data folder, which holds
// offline_storage.json and store.json.
inline constexpr std::string_view kAppIdentifier = "com.farwhist.mirevel";

// The account's home folder from the password database (getpwuid_r), when it is absolute.
std::optional<std::filesystem::path> account_home();

using HomeLookup = std::optional<std::filesystem::path> (*)();

// A path as a shell or fontconfig reads it: "~/<rest>" is $HOME/<rest>, none when HOME is not
// set to an absolute path; any other path is itself.
std::optional<std::filesystem::path> expand_home(std::string_view path);

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share when HOME is absolute, else
// the account's home (`home_lookup`) joined with .local/share; then joined with `identifier`.
// Relative values are ignored, as they would follow the working folder. Touches nothing on disk.
// Fails with "unknown path" when no base is found, or when `identifier` is empty.
common::Expected<std::filesystem::path> data_dir(std::string_view identifier,
                                                 HomeLookup home_lookup = account_home);

// The same rule for the per-user cache folder: $XDG_CACHE_HOME, else $HOME/.cache, else the
// account's home joined with .cache; then joined with `identifier`. For files the app can make
// again at any time.
common::Expected<std::filesystem::path> cache_dir(std::string_view identifier,
                                                  HomeLookup home_lookup = account_home);

// Creates `dir` when it is not a folder yet, with any missing parents; `dir` itself gets mode
// 0700, as the data folder is private to the user. A folder already there is kept as it is. The
// failure names the folder that could not be made ("cannot create").
common::Expected<void, Failure> make_private_dir(const std::filesystem::path& dir);

}  // namespace files
