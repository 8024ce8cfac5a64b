#include "backend/documents/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "backend/documents/test_archives.hpp"
#include "backend/files/test_support.hpp"

namespace documents {
namespace {

using files::testing::ScratchDir;
using testing::write_file;

// Paths that name something other than a regular file are refused at once: none of these may
// block (a FIFO without a writer would hold a plain open() for ever) or be read.
TEST(File, OpensRegularFilesOnly) {
  ScratchDir dir;
  write_file(dir / "plain.txt", "text");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "fifo", dir / "to-fifo.txt");
  std::filesystem::create_symlink(dir / "plain.txt", dir / "to-plain.txt");
  std::filesystem::create_symlink(dir / "folder", dir / "to-folder");

  struct Case {
    std::string path;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {(dir / "plain.txt").string(), 0},
      {(dir / "to-plain.txt").string(), 0},
      {(dir / "fifo").string(), kNotRegularFile},
      {(dir / "to-fifo.txt").string(), kNotRegularFile},
      {"/dev/zero", kNotRegularFile},
      {"/dev/null", kNotRegularFile},
      {(dir / "folder").string(), EISDIR},
      {(dir / "to-folder").string(), EISDIR},
      {(dir / "missing").string(), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = File::open_read(c.path);
    if (c.error != 0) {
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error(), c.error);
      continue;
    }
    ASSERT_TRUE(file.has_value()) << os_error_text(file.error());
    // Opened without blocking, then made blocking again for plain reads.
    EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
    auto text = file->read_rest(100);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "text");
  }
  EXPECT_EQ(os_error_text(kNotRegularFile), "not a regular file");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(File, ReadStopsPastItsLimit) {
  ScratchDir dir;
  struct Case {
    std::size_t size, limit;
    bool reads;
  };
  const Case cases[] = {{0, 0, true}, {10, 10, true}, {11, 10, false}, {1 << 20, 1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.limit));
    write_file(dir / "f", std::string(c.size, 'a'));
    auto file = File::open_read((dir / "f").string());
    ASSERT_TRUE(file.has_value());
    auto text = file->read_rest(c.limit);
    if (c.reads) {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(text->size(), c.size);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error(), kFileTooLarge);
    }
  }
  // A file that grows after it was opened is still cut off at the limit: here one whose size
  // says nothing, read from a descriptor of a pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  File reader(fds[0]);
  const std::string chunk(4096, 'b');
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::write(fds[1], chunk.data(), chunk.size()), 4096);
  ::close(fds[1]);
  auto text = reader.read_rest(10000);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), kFileTooLarge);
}

}  // namespace
}  // namespace documents
