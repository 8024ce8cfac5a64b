/*
 * Works out per-user folder paths from environment variables, with the password database as the
 * last resort, and creates private folders. The path lookups create nothing: a caller gets a path
 * from one of them and passes it to make_private_dir when the folder is needed. Nothing is cached,
 * so each call reads the environment anew.
 */
#include "backend/files/data_folder.hpp"

#include "common/expected.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset too, since its first character is the terminating zero.
  if (!value || *value != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // No entry for the user is a success with `found` left null. The strings live in `buffer`, so
  // the path is copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> expand_home(std::string_view path) {
  if (!path.starts_with("~/")) return fs::path(path);
  // Dropping both characters keeps the rest relative; joining with "/a" would discard the home
  // folder.
  if (auto home = absolute_env("HOME")) return *home / path.substr(2);
  return std::nullopt;
}

namespace {

// $<variable> when it is set and absolute, else the home folder joined with `under_home`; then
// joined with `identifier`.
common::Expected<fs::path> xdg_dir(const char* variable, const fs::path& under_home,
                                   std::string_view identifier, HomeLookup home_lookup) {
  if (identifier.empty()) return common::unexpected(std::string("unknown path"));
  if (auto xdg = absolute_env(variable)) return *xdg / identifier;
  std::optional<fs::path> home = absolute_env("HOME");
  if (!home && home_lookup) home = home_lookup();
  if (home) return *home / under_home / identifier;
  return common::unexpected(std::string("unknown path"));
}

}  // namespace

common::Expected<fs::path> data_dir(std::string_view identifier, HomeLookup home_lookup) {
  return xdg_dir("XDG_DATA_HOME", fs::path(".local") / "share", identifier, home_lookup);
}

common::Expected<fs::path> cache_dir(std::string_view identifier, HomeLookup home_lookup) {
  return xdg_dir("XDG_CACHE_HOME", ".cache", identifier, home_lookup);
}

common::Expected<void, Failure> make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // A bare name has an empty parent, and the root is its own parent; neither needs making.
  if (fs::path parent = dir.parent_path(); !parent.empty() && parent != dir) {
    fs::create_directories(parent, ec);
    if (ec) return common::unexpected(Failure{"cannot create", parent, ec.value()});
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // Saved at once, as the folder check below may change errno. That check accepts a folder that
  // another process made since the first look.
  const int error = errno;
  if (error == EEXIST && fs::is_directory(dir, ec)) return {};
  return common::unexpected(Failure{"cannot create", dir, error});
}

}  // namespace files
