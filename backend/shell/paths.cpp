/*
 * Finds and creates the data folder, and replaces files in it or sets them aside. Failures that
 * are reported come back as text, with errno_text joining the step, the path and the system's
 * reason. Replacing a file and clearing its leftovers both go to the files module with one
 * kTempPrefix, which must stay common to both so that the cleanup looks for the names the writer
 * uses.
 */
#include "backend/shell/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "backend/files/atomic_write.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

std::string errno_text(std::string_view what, const fs::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(err);
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative values are ignored by convention
  return p;
}

std::optional<fs::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  // getpwuid_r keeps the entry's strings in this buffer, so the path is copied out before it goes.
  // An entry too large for it makes the call fail, and the home stays unknown.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  // A user without an entry also gives 0, but leaves out null, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
      out->pw_dir[0] == '/')
    return fs::path(out->pw_dir);
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> data_dir(std::string_view identifier) {
  if (auto x = absolute_env("XDG_DATA_HOME")) return *x / identifier;
  if (auto h = home_dir()) return *h / ".local" / "share" / identifier;
  return std::unexpected(std::string("unknown path"));
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec)
      return std::unexpected("cannot create " + dir.parent_path().string() + ": " + ec.message());
  }
  // Only this last folder asks for mode 0700; the parents above get the default mode. Calling
  // mkdir without looking first means a folder that another process has just made shows up as
  // EEXIST and is accepted.
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // Saved at once, because the is_directory call below may change errno.
  int err = errno;
  if (err == EEXIST && fs::is_directory(dir, ec)) return {};
  return std::unexpected(errno_text("cannot create", dir, err));
}

// The temporary file is a hidden one: ".<name>.tmp-XXXXXX".
constexpr std::string_view kTempPrefix = ".";

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto replaced = files::replace_atomically(path, bytes, kTempPrefix);
  if (!replaced) {
    const files::WriteFailure& f = replaced.error();
    return std::unexpected(errno_text(f.step, f.path, f.error));
  }
  return {};
}

void remove_stale_temporaries(const fs::path& path) {
  files::remove_stale_temporaries(path, kTempPrefix);
}

std::expected<fs::path, std::string> move_aside(const fs::path& path) {
  // The time makes the name: a.json becomes a.json.corrupt-1700000000000, and if that is taken,
  // a.json.corrupt-1700000000000-1, up to -99.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  for (int i = 0; i < 100; ++i) {
    fs::path target = path;
    std::string suffix = ".corrupt-";
    suffix.append(std::to_string(ms));
    if (i) suffix.append("-").append(std::to_string(i));
    target += suffix;
    std::error_code ec;
    // rename replaces an existing file silently, so a name already in use is passed over to keep
    // the earlier copy.
    if (fs::exists(target, ec)) continue;
    if (::rename(path.c_str(), target.c_str()) == 0) return target;
    return std::unexpected(errno_text("cannot move aside", path, errno));
  }
  return std::unexpected("cannot move aside " + path.string() + ": no free name");
}

}  // namespace shell
