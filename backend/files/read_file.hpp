#pragma once
// Reading a file, with care: regular files only, opened so that nothing a path may name can hold
// the caller (a FIFO waits for a writer) or be acted on (opening a device can), also when the
// path is made to name something else while it is opened, and never more bytes than the caller
// allows. Every whole-file read of the program goes through here.

#include <cstdint>
#include <filesystem>
#include <string>

#include "backend/files/failure.hpp"
#include "common/expected.hpp"

namespace files {

// read_file's limit when its caller names none: far above any file the program reads whole (a
// store, a page, the UI's module).
inline constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 30;

// An open file descriptor, read-only, closed when the object goes away.
class File {
 public:
  // Opens the regular file at `path`, through links. A folder fails with EISDIR and anything
  // else that is not a regular file with kNotRegularFile, without waiting: a FIFO never holds
  // the caller. Otherwise the error is the errno of the failed look or open: ENOENT when
  // nothing is there (a link to nowhere included), ELOOP for a link that loops.
  //
  // What the path names is found without opening it (O_PATH), and only a regular file is then
  // opened, through /proc's link of that descriptor, which is the file and not its path: a
  // link swapped meanwhile to a device or a FIFO never gets it opened. Where /proc is missing,
  // the path is opened again, non-blocking, and what it gave is looked at once more: still a
  // regular file only, and no wait, but a device swapped in just then sees its open.
  static common::Expected<File, int> open_read(const std::filesystem::path& path);
  // Takes ownership of an already open descriptor.
  explicit File(int fd) : fd_(fd) {}

  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }

  // Reads from the current position to the end; the error is an errno, or kFileTooLarge as
  // soon as more than `limit` bytes would be read (the file may grow while it is read).
  common::Expected<std::string, int> read_rest(std::uint64_t limit);

 private:
  int fd_ = -1;
};

// Every byte of the regular file at `path`, as it is, at most `limit` of them. The failure's step
// is "cannot read", with File's error: ENOENT when nothing is there, EISDIR for a folder,
// kNotRegularFile, kFileTooLarge, or the errno of the open or the read that failed.
common::Expected<std::string, Failure> read_file(const std::filesystem::path& path,
                                                 std::uint64_t limit = kReadLimit);

}  // namespace files
