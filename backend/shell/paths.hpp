#pragma once
// The per-user data folder and the one way files in it are replaced.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// The application identifier that names the data folder.
inline constexpr std::string_view kAppIdentifier = "com.farwhist.mirevel";

// $XDG_DATA_HOME (when set and absolute), else $HOME/.local/share, joined with `identifier`.
// Touches nothing on disk. Fails with "unknown path" when neither base can be found.
std::expected<std::filesystem::path, std::string> data_dir(std::string_view identifier);

// Creates `dir` (and missing parents) when absent; the folder itself gets mode 0700.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// Replaces `path` with `bytes` so that a reader sees the old or the new file, never a torn
// one: a temporary file in the same folder (mode 0600), fsync, rename, fsync of the folder.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes);

// Removes the temporary files of write_file_atomic(path, ...) that a process killed before its
// rename left behind, and only those (files::remove_stale_temporaries).
void remove_stale_temporaries(const std::filesystem::path& path);

// Moves an unreadable file out of the way so that the next write cannot destroy it.
// Returns the new name.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

}  // namespace shell
