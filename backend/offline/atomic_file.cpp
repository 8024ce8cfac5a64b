#include "backend/offline/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace offline {
namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a late write error, so it is checked where it matters.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view bytes) {
  const std::filesystem::path folder = folder_of(path);
  std::string templ = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');

  Fd file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_text(errno));
  const char* temp = name.data();
  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::unlink(temp);
    return std::unexpected(system_text(error));
  };

  if (int error = write_all(file.get(), bytes)) return fail(error);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (file.close() != 0) return fail(errno);
  if (::rename(temp, path.c_str()) != 0) return fail(errno);

  // The rename itself lives in the folder; without this a crash could bring the old name back.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);

  const std::string base = path.string() + ".unreadable-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path target = n == 0 ? base : base + "-" + std::to_string(n);
    // link() never replaces an existing name, unlike rename(), so an earlier copy survives.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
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
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return target;
    }
    return std::unexpected(system_text(errno));
  }
  return std::unexpected(system_text(EEXIST));
}

}  // namespace offline
