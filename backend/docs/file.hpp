#pragma once

#include "backend/docs/expected.hpp"
#include <string>

namespace docs {

// The system's message for an error code in the form the UI shows: "<message> (os error <n>)".
std::string os_error_text(int code);

// An open file descriptor, read-only, closed when the object goes away.
class File {
 public:
  // The error is the errno of the failed open.
  static expected<File, int> open_read(const std::string& path);
  // Takes ownership of an already open descriptor.
  explicit File(int fd) : fd_(fd) {}

  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }

  // Reads from the current position to the end; the error is an errno.
  expected<std::string, int> read_rest();

 private:
  int fd_ = -1;
};

}  // namespace docs
