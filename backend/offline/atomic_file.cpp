/*
 * Replaces a file's content as a whole, or moves a file out of the way under a new name, and
 * reports failures as strerror text. Setting aside adds the new name before it removes the old
 * one, so the content keeps at least one name throughout.
 */
#include "backend/offline/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "backend/files/atomic_write.hpp"

namespace offline {
namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view bytes) {
  auto replaced = files::replace_atomically(path, bytes);
  if (!replaced) return std::unexpected(system_text(replaced.error().error));
  return {};
}

std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);

  const std::string base = path.string() + ".unreadable-" + stamp;
  // The first try has no counter, later ones end in "-1" up to "-999"; if all 1000 names are
  // taken, the result is the EEXIST text.
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path target = n == 0 ? base : base + "-" + std::to_string(n);
    // link() never replaces an existing name, unlike rename(), so an earlier copy survives.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        // Saved first, because the unlink that takes back the new name may overwrite errno.
        int error = errno;
        ::unlink(target.c_str());
        return std::unexpected(system_text(error));
      }
      return target;
    }
    if (errno == EEXIST) continue;
    // Where hard links are not supported, fall back to a rename onto a name that was free.
    if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP) {
      struct stat st;
      // rename() would replace an existing target, so a taken name moves on to the next counter.
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return target;
    }
    return std::unexpected(system_text(errno));
  }
  return std::unexpected(system_text(EEXIST));
}

}  // namespace offline
