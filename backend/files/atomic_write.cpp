#include "backend/files/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace files {
namespace {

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

}  // namespace

std::expected<void, WriteFailure> replace_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes,
                                                     std::string_view temp_prefix) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string base(temp_prefix);
  base.append(path.filename().string()).append(".tmp-XXXXXX");
  const std::string templ = (folder / base).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');

  Fd file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0)
    return std::unexpected(WriteFailure{"cannot create a temporary file in", folder, errno});
  const std::filesystem::path temp(name.data());
  auto fail = [&](std::string_view step, const std::filesystem::path& at, int error) {
    ::unlink(temp.c_str());
    return std::unexpected(WriteFailure{step, at, error});
  };

  if (int error = write_all(file.get(), bytes)) return fail("cannot write", temp, error);
  if (::fsync(file.get()) != 0) return fail("cannot sync", temp, errno);
  if (file.close() != 0) return fail("cannot close", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", path, errno);

  // The rename itself lives in the folder; without this a crash could bring the old name back.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace files
