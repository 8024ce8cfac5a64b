#pragma once

#include <cstdint>
#include <string>

#include "common/expected.hpp"

namespace documents {

// Errors of open_read and read_rest that are no errno (errno values are positive).
inline constexpr int kNotRegularFile = -1;  // the path names a FIFO, a device or a socket
inline constexpr int kFileTooLarge = -2;    // read_rest went past its limit

// The system's message for an error code in the form the UI shows: "<message> (os error <n>)";
// for kNotRegularFile, "not a regular file".
std::string os_error_text(int code);

// An open file descriptor, read-only, closed when the object goes away.
class File {
 public:
  // Opens a regular file. A folder fails with EISDIR and anything else that is not a regular
  // file with kNotRegularFile, without waiting: a FIFO never holds the caller. Otherwise the
  // error is the errno of the failed open.
  static common::Expected<File, int> open_read(const std::string& path);
  // Takes ownership of an already open descriptor.
  explicit File(int fd) : fd_(fd) {}

  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }

  // Reads from the current position to the end; the error is an errno, or kFileTooLarge as
  // soon as more than `limit` bytes would be read.
  common::Expected<std::string, int> read_rest(std::uint64_t limit);

 private:
  int fd_ = -1;
};

}  // namespace documents
