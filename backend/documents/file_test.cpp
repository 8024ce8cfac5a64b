#include "backend/documents/file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace documents {
namespace {

// How a file's error reads in the UI. The reader itself (what is opened, and how much is read)
// is the files layer's, and tested there (backend/files/read_file_test.cpp).
TEST(File, ErrorsReadAsTheUiShowsThem) {
  EXPECT_EQ(os_error_text(kNotRegularFile), "not a regular file");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace documents
