#include "backend/files/read_file.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "backend/files/test_support.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) const {
    fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A file, a FIFO, a folder, and a link to each and to nothing.
  void write_every_kind() const {
    write("plain.txt", "text");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "plain.txt", root / "to-plain.txt");
    fs::create_symlink(root / "fifo", root / "to-fifo.txt");
    fs::create_symlink(root / "folder", root / "to-folder");
    fs::create_symlink(root / "nowhere", root / "to-nowhere");
  }
  testing::ScratchDir scratch{"mirevel-read"};
  const fs::path& root = scratch.path();
};

TEST_F(ReadFile, GivesEveryByteAsItIs) {
  std::string large(200'000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 977) large[i] = static_cast<char>(i % 256);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"bytes", std::string("a\0b\r\n\xff\xfe", 7)},
      {"larger than one read", large},
  };
  for (const auto& [name, bytes] : cases) {
    auto read = read_file(write(name, bytes));
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().text();
    EXPECT_EQ(*read, bytes) << name;
  }
}

TEST_F(ReadFile, SaysWhatFailedAndWhere) {
  auto missing = read_file(root / "missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(missing.error().text(),
            "cannot read " + (root / "missing.json").string() + ": No such file or directory");

  auto folder = read_file(root);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().error, EISDIR) << folder.error().text();

  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  auto fifo = read_file(root / "fifo");
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().text(),
            "cannot read " + (root / "fifo").string() + ": not a regular file");

  auto large = read_file(write("large", "eleven char"), 10);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().text(),
            "cannot read " + (root / "large").string() + ": larger than the read may take");
}

// Whatever a path names, the read answers at once: only a regular file is read (a FIFO without a
// writer would hold a plain open() for ever; opening a device can act on it), and nothing is
// nothing, told apart from every other failure.
TEST_F(ReadFile, ReadsRegularFilesOnlyAndNeverWaits) {
  ASSERT_NO_FATAL_FAILURE(write_every_kind());
  write("empty", "");
  fs::create_symlink("loop-b", root / "loop-a");
  fs::create_symlink("loop-a", root / "loop-b");
  write("plain.txt-in-a-path", "x");

  struct Case {
    fs::path path;
    int error;  // 0: reads
    std::string text = {};
  };
  const Case cases[] = {
      {root / "plain.txt", 0, "text"},
      {root / "to-plain.txt", 0, "text"},
      {root / "empty", 0, ""},
      {root / "missing", ENOENT},
      {root / "to-nowhere", ENOENT},
      {root / "loop-a", ELOOP},
      {root / "plain.txt-in-a-path" / "x", ENOTDIR},
      {root / "folder", EISDIR},
      {root / "to-folder", EISDIR},
      {root / "fifo", kNotRegularFile},
      {root / "to-fifo.txt", kNotRegularFile},
      {"/dev/zero", kNotRegularFile},
      {"/dev/null", kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = read_file(c.path);
    if (c.error != 0) {
      ASSERT_FALSE(read.has_value()) << "read " << read->size() << " bytes";
      EXPECT_EQ(read.error().error, c.error) << read.error().text();
      EXPECT_EQ(read.error().path, c.path);
      EXPECT_EQ(read.error().step, "cannot read");
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, c.text);
    }
    // The file opened alone fails alike; once open it is blocking again, for plain reads.
    auto file = File::open_read(c.path);
    if (c.error != 0) {
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error(), c.error);
      continue;
    }
    ASSERT_TRUE(file.has_value()) << system_text(file.error());
    EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
    auto text = file->read_rest(100);
    ASSERT_TRUE(text.has_value()) << system_text(text.error());
    EXPECT_EQ(*text, c.text);
  }
}

// A link swapped between a regular file and a FIFO, again and again while it is opened: only
// the regular file is ever opened through it. A writer waits on the FIFO all along, and an open
// of the FIFO for reading, however short, lets it through: it counts the times it got through,
// which stay 0 while nothing but its own end opens the FIFO.
TEST_F(ReadFile, ALinkSwappedWhileItIsOpenedOpensNothingButARegularFile) {
  const fs::path plain = write("plain.txt", "text");
  const fs::path fifo = root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = root / "link";
  const fs::path next = root / "link.next";
  ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);

  std::atomic<bool> ending{false};
  std::atomic<int> through{0};
  std::thread writer([&] {
    for (;;) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // until a reader comes
      if (ending) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd >= 0) {
        ++through;
        ::close(fd);
      }
    }
  });
  std::atomic<bool> calls_done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    for (bool to_fifo = true; !calls_done; to_fifo = !to_fifo) {
      if (::symlink((to_fifo ? fifo : plain).c_str(), next.c_str()) != 0 ||
          ::rename(next.c_str(), link.c_str()) != 0)
        return;
      ++swaps;
    }
  });

  constexpr int kCalls = 3000;
  int regular = 0;
  int refused = 0;
  for (int i = 0; i < kCalls; ++i) {
    auto file = File::open_read(link);
    if (!file) {
      EXPECT_EQ(file.error(), kNotRegularFile) << system_text(file.error());
      ++refused;
      continue;
    }
    auto text = file->read_rest(100);
    EXPECT_EQ(text.value_or("(" + system_text(text.error()) + ")"), "text");
    ++regular;
  }
  calls_done = true;
  swapper.join();
  // A reader of our own, kept open until the writer is done: whether it waits already or is
  // about to, its open returns.
  ending = true;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  ::close(reader);

  EXPECT_EQ(through.load(), 0) << "the FIFO was opened through the link: its writer got through "
                               << through << " times in " << kCalls << " calls (" << regular
                               << " read the file, " << refused << " were refused; " << swaps
                               << " swaps)";
}

// Where /proc is missing (a chroot or a container may lack it), the path is opened again: what is
// read is still a regular file only, a FIFO never holds the open, and every error is as it is with
// /proc. A child process hides /proc under an empty folder in a mount namespace of its own (in a
// user namespace of its own: no privilege needed) and tries the cases there.
TEST_F(ReadFile, ReadsAlikeWhereProcIsMissing) {
  ASSERT_NO_FATAL_FAILURE(write_every_kind());
  const std::pair<fs::path, int> cases[] = {
      {root / "plain.txt", 0},          {root / "to-plain.txt", 0},
      {root / "missing", ENOENT},       {root / "to-nowhere", ENOENT},
      {root / "folder", EISDIR},        {root / "to-folder", EISDIR},
      {root / "fifo", kNotRegularFile}, {root / "to-fifo.txt", kNotRegularFile},
      {"/dev/null", kNotRegularFile},
  };

  // The child's exit codes besides 0: kFirstCase + the index of a case that went otherwise.
  constexpr int kNoNamespace = 2;
  constexpr int kProcStillThere = 3;
  constexpr int kFirstCase = 10;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // Private all through, so that nothing done here reaches the namespace of the test.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
      ::_exit(kNoNamespace);
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(kProcStillThere);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      auto file = File::open_read(cases[i].first);
      const int error = file ? 0 : file.error();
      const bool reads = file && file->read_rest(100).value_or("") == "text" &&
                         (::fcntl(file->fd(), F_GETFL) & O_NONBLOCK) == 0;
      if (error != cases[i].second || (error == 0 && !reads))
        ::_exit(kFirstCase + static_cast<int>(i));
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
  const int code = WEXITSTATUS(status);
  if (code == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own for this process";
  ASSERT_NE(code, kProcStillThere) << "/proc is still there";
  if (code >= kFirstCase && code < kFirstCase + static_cast<int>(std::size(cases)))
    ADD_FAILURE() << cases[code - kFirstCase].first << " did not read or fail as with /proc";
  else
    EXPECT_EQ(code, 0) << "the child failed";
}

TEST_F(ReadFile, AFileTheUserMayNotReadFailsWithItsErrno) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file: run as a user to try this";
  const fs::path locked = write("locked", "secret");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  auto read = read_file(locked);
  ASSERT_FALSE(read.has_value()) << "read " << *read;
  EXPECT_EQ(read.error().error, EACCES) << read.error().text();
}

TEST_F(ReadFile, StopsPastItsLimit) {
  struct Case {
    std::size_t size, limit;
    bool reads;
  };
  const Case cases[] = {{0, 0, true},           {10, 10, true},           {11, 10, false},
                        {1 << 20, 1000, false}, {200'000, 200'000, true}, {200'001, 200'000, false},
                        {5, UINT64_MAX, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.limit));
    const fs::path f = write("f", std::string(c.size, 'a'));
    auto read = read_file(f, c.limit);
    auto file = File::open_read(f);
    ASSERT_TRUE(file.has_value());
    auto rest = file->read_rest(c.limit);
    if (c.reads) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(read->size(), c.size);
      ASSERT_TRUE(rest.has_value()) << system_text(rest.error());
      EXPECT_EQ(rest->size(), c.size);
    } else {
      ASSERT_FALSE(read.has_value()) << "read " << read->size() << " bytes";
      EXPECT_EQ(read.error().error, kFileTooLarge);
      ASSERT_FALSE(rest.has_value()) << "read " << rest->size() << " bytes";
      EXPECT_EQ(rest.error(), kFileTooLarge);
    }
  }
}

// A file whose size says nothing (a descriptor of a pipe here, a file of /proc) is read to its
// end, and still cut off at the limit: it may grow after it was opened.
TEST(ReadRest, ReadsWhatItsSizeDoesNotTellUpToTheLimit) {
  struct Case {
    std::size_t written, limit;
    bool reads;
  };
  const Case cases[] = {{0, 10, true},
                        {4 * 4096, 10000, false},
                        {4 * 4096, 4 * 4096, true},
                        {4 * 4096 + 1, 4 * 4096, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.written) + " of " + std::to_string(c.limit));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    File reader(fds[0]);
    const std::string bytes(c.written, 'b');
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    auto text = reader.read_rest(c.limit);
    if (c.reads) {
      ASSERT_TRUE(text.has_value()) << system_text(text.error());
      EXPECT_EQ(*text, bytes);
    } else {
      ASSERT_FALSE(text.has_value()) << "read " << text->size() << " bytes";
      EXPECT_EQ(text.error(), kFileTooLarge);
    }
  }
  // /proc's files say they are empty; what they hold is read all the same.
  auto cmdline = read_file("/proc/self/cmdline");
  ASSERT_TRUE(cmdline.has_value()) << cmdline.error().text();
  EXPECT_FALSE(cmdline->empty());
}

}  // namespace
}  // namespace files
