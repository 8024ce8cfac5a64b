#include "backend/files/atomic_write.hpp"

#include "common/expected.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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
  bool valid() const { return fd_ >= 0; }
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

std::string temp_base(const std::filesystem::path& path, std::string_view temp_prefix) {
  std::string base(temp_prefix);
  base.append(path.filename().string()).append(".tmp-");
  return base;
}

// mkostemp's six characters.
bool is_temp_suffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Whether the temporary file `name` in `dir` was left by a writer that is gone, judged on
// the file opened as `fd`; the caller holds the lock taken here until it has removed it.
bool is_stale(int dir, const char* name, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A writer holds the lock from just after creating the file until it is renamed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (st.st_size == 0 && std::time(nullptr) - st.st_mtime < 60) return false;
  // Still the same file under that name.
  struct stat now {};
  return ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
         now.st_ino == st.st_ino;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& path,
                                     std::string_view temp_prefix) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string base = temp_base(path, temp_prefix);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  const int dir = ::dirfd(listing);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(base) || !is_temp_suffix(name.substr(base.size()))) continue;
    // Only regular files are opened (never a device, a FIFO or through a link) and then
    // looked at again, as the name may have changed meanwhile.
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    Fd file(
        ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || !is_stale(dir, entry->d_name, file.get())) continue;
    if (::unlinkat(dir, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

namespace {

// Writes the new content through `write(fd)`, which answers 0 or the errno of its failure.
template <class Write>
common::Expected<void, Failure> replace_with(const std::filesystem::path& path,
                                             std::string_view temp_prefix, Write write) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string templ = (folder / (temp_base(path, temp_prefix) + "XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');

  Fd file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0)
    return common::unexpected(Failure{"cannot create a temporary file in", folder, errno});
  const std::filesystem::path temp(name.data());
  // Locked until renamed or removed, so that another instance's start-up leaves it alone; the
  // copy keeps the lock past the checked close below. Only a start-up's look at the new file
  // can hold the lock already, and for a moment. Without locks (a file system that has none)
  // the write goes on all the same.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  const Fd lock_holder(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  auto fail = [&](std::string_view step, const std::filesystem::path& at, int error) {
    ::unlink(temp.c_str());
    return common::unexpected(Failure{step, at, error});
  };

  int error = 0;
  try {
    error = write(file.get());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (error) return fail("cannot write", temp, error);
  if (::fsync(file.get()) != 0) return fail("cannot sync", temp, errno);
  if (file.close() != 0) return fail("cannot close", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", path, errno);

  // The rename itself lives in the folder; without this a crash could bring the old name back.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace

common::Expected<void, Failure> replace_atomically(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   std::string_view temp_prefix) {
  return replace_with(path, temp_prefix, [bytes](int fd) { return write_all(fd, bytes); });
}

common::Expected<void, Failure> replace_atomically(const std::filesystem::path& path,
                                                   common::TextPieces& pieces,
                                                   std::string_view temp_prefix) {
  return replace_with(path, temp_prefix, [&pieces](int fd) {
    // One buffer, written and refilled: it stays warm in the cache.
    std::string piece;
    for (bool more = true; more;) {
      piece.clear();
      more = pieces.next(piece);
      if (int error = write_all(fd, piece)) return error;
    }
    return pieces.complete() ? 0 : EILSEQ;
  });
}

}  // namespace files
