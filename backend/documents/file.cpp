#include "backend/documents/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace documents {

std::string os_error_text(int code) {
  if (code == kNotRegularFile) return "not a regular file";
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

namespace {

// The error for an open file of this type, or 0 for a regular file.
int type_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

}  // namespace

common::Expected<File, int> File::open_read(const std::string& path) {
  // Looked at before opening, so that a device is never opened (opening one can act on it)...
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return common::unexpected(errno);
  if (int error = type_error(st)) return common::unexpected(error);
  // ...and again once open, as the path may name something else by now. Non-blocking, so that
  // a FIFO cannot hold the open until a writer comes.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return common::unexpected(errno);
  File file(fd);
  if (::fstat(fd, &st) != 0) return common::unexpected(errno);
  if (int error = type_error(st)) return common::unexpected(error);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return common::unexpected(errno);
  return file;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

common::Expected<std::string, int> File::read_rest(std::uint64_t limit) {
  std::string out;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) return common::unexpected(kFileTooLarge);
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::unexpected(errno);
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) {
      return common::unexpected(kFileTooLarge);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace documents
