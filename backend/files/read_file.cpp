#include "backend/files/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace files {

namespace {

// The error for a file of this type, or 0 for a regular file.
int type_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

// Opens `name` for reading, never waiting, and keeps it only if it is a regular file: then
// blocking, for plain reads.
common::Expected<File, int> open_regular(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return common::unexpected(errno);
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return common::unexpected(errno);
  if (int error = type_error(st)) return common::unexpected(error);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return common::unexpected(errno);
  return file;
}

// The room of a read whose file's size says nothing (a pipe, a file of /proc).
constexpr std::size_t kFirstRoom = std::size_t{1} << 16;

}  // namespace

common::Expected<File, int> File::open_read(const std::filesystem::path& path) {
  // Opened first only to find what the path names now: an O_PATH descriptor opens nothing (no
  // driver's open runs, a FIFO's open is not counted and never waits), and from here on it
  // stands for that very file, whatever the path is made to name.
  int found;
  do {
    found = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (found < 0 && errno == EINTR);
  if (found < 0) return common::unexpected(errno);
  const File place(found);
  struct stat st {};
  if (::fstat(found, &st) != 0) return common::unexpected(errno);
  if (int error = type_error(st)) return common::unexpected(error);
  // A regular file: opened for reading through /proc, whose link of the descriptor is the file
  // itself, not its path. Without /proc (a chroot or container may lack it) only the path is
  // left, and it may name something else by now; it is opened non-blocking, so that a FIFO
  // cannot hold the open, and what was opened is looked at again.
  auto opened = open_regular(("/proc/self/fd/" + std::to_string(found)).c_str());
  if (!opened && opened.error() == ENOENT) opened = open_regular(path.c_str());
  return opened;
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
  // Read straight into the string's own room, which is never filled with zeros first: one
  // buffer of the file's size and a byte more, which finds the end.
  std::uint64_t expected = kFirstRoom;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) return common::unexpected(kFileTooLarge);
    expected = static_cast<std::uint64_t>(st.st_size);
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(expected, limit) + 1));
  for (;;) {
    const std::size_t have = out.size();
    // The room left, else as much again as has been read; never more than one byte past the
    // limit, which tells a file at the limit from a larger one.
    const std::size_t spare = out.capacity() - have;
    const std::uint64_t room = spare > 0 ? spare : std::max(have, kFirstRoom);
    const std::uint64_t left = limit - have;
    const std::size_t take = static_cast<std::size_t>(left < room ? left + 1 : room);
    int error = 0;
    out.resize_and_overwrite(have + take, [&](char* bytes, std::size_t) {
      const ssize_t n = ::read(fd_, bytes + have, take);
      if (n < 0) error = errno;
      return have + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (error == EINTR) continue;
    if (error != 0) return common::unexpected(error);
    if (out.size() == have) break;
    if (out.size() > limit) return common::unexpected(kFileTooLarge);
  }
  return out;
}

common::Expected<std::string, Failure> read_file(const std::filesystem::path& path,
                                                 std::uint64_t limit) {
  auto failed = [&](int error) { return common::unexpected(Failure{"cannot read", path, error}); };
  auto file = File::open_read(path);
  if (!file) return failed(file.error());
  auto bytes = file->read_rest(limit);
  if (!bytes) return failed(bytes.error());
  return std::move(*bytes);
}

}  // namespace files
