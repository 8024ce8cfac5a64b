#include "backend/files/set_aside.hpp"

#include "common/expected.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace files {

namespace {
constexpr int kNames = 1000;
}

common::Expected<std::filesystem::path, Failure> set_aside(const std::filesystem::path& path,
                                                           std::string_view stem) {
  auto failed = [&](int error) {
    return common::unexpected(Failure{"cannot move aside", path, error});
  };
  const std::string base = path.string() + std::string(stem);
  for (int n = 0; n < kNames; ++n) {
    const std::filesystem::path target = n == 0 ? base : base + "-" + std::to_string(n);
    // link() never replaces an existing name, unlike rename(), so an earlier copy survives.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return failed(error);
      }
      return target;
    }
    if (errno == EEXIST) continue;
    // Where hard links are not supported, fall back to a rename onto a name that was free.
    if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP) {
      struct stat st;
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return target;
    }
    return failed(errno);
  }
  return failed(EEXIST);
}

}  // namespace files
