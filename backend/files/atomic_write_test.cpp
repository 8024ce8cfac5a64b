#include "backend/files/atomic_write.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

using testing::ScratchDir;

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string read(const fs::path& p) {
  return read_file(p).value_or("");
}
void age(const fs::path& p) {  // two minutes old
  const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReplaceAtomically, WritesTheWholeFileAndLeavesNothingElse) {
  ScratchDir dir;
  const fs::path file = dir / "store.json";
  ASSERT_TRUE(replace_atomically(file, "one", "."));
  ASSERT_TRUE(replace_atomically(file, "two", "."));
  EXPECT_EQ(read(file), "two");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Pieces "a", "bb", ...: the last one may stop short (incomplete) or throw.
class Pieces : public common::TextPieces {
 public:
  enum class End { whole, short_of_it, thrown };
  Pieces(int count, End end) : count_(count), end_(end) {}
  bool next(std::string& out) override {
    if (made_ == count_) {
      if (end_ == End::thrown) throw std::runtime_error("out of memory");
      return false;
    }
    ++made_;
    out.append(static_cast<std::size_t>(made_), static_cast<char>('a' + made_ % 26));
    return true;
  }
  bool complete() const override { return end_ == End::whole; }

 private:
  int count_;
  End end_;
  int made_ = 0;
};

TEST(ReplaceAtomically, PiecesAreWrittenAsTheyComeAndOnlyWholeTextsReplaceTheFile) {
  ScratchDir dir;
  const fs::path file = dir / "store.json";
  ASSERT_TRUE(replace_atomically(file, "old", "."));

  Pieces whole(300, Pieces::End::whole);
  ASSERT_TRUE(replace_atomically(file, whole, "."));
  std::string expected;
  Pieces(300, Pieces::End::whole).drain_into(expected);
  EXPECT_EQ(read(file), expected);

  Pieces short_of_it(50, Pieces::End::short_of_it);
  auto failed = replace_atomically(file, short_of_it, ".");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().step, "cannot write");
  EXPECT_EQ(failed.error().error, EILSEQ);
  EXPECT_EQ(read(file), expected);

  Pieces thrown(50, Pieces::End::thrown);
  EXPECT_THROW((void)replace_atomically(file, thrown, "."), std::runtime_error);
  EXPECT_EQ(read(file), expected);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"})
      << "no temporary file is left by either";
}

// Only what a killed writer of this very file left: its exact name pattern, a regular file of
// ours, locked by nobody. Everything else in the folder stays as it is.
TEST(RemoveStaleTemporaries, RemovesExactlyWhatDeadWritersLeft) {
  ScratchDir dir;
  ScratchDir elsewhere;
  const fs::path file = dir / "offline_storage.json";
  write(file, "library");
  write(elsewhere / "target", "keep me");
  struct Case {
    std::string name;
    bool removed;
  };
  const std::string big(1 << 16, 'x');
  const Case cases[] = {
      {"offline_storage.json.tmp-a1B2c3", true},
      {"offline_storage.json.tmp-ZZZZZZ", true},
      {"offline_storage.json.tmp-a1B2c", false},    // five characters
      {"offline_storage.json.tmp-a1B2c3d", false},  // seven
      {"offline_storage.json.tmp-a1-2c3", false},   // not what mkostemp makes
      {".offline_storage.json.tmp-a1B2c3", false},  // another prefix
      {"other.json.tmp-a1B2c3", false},
      {"offline_storage.json.unreadable-20240101-000000", false},
      {"offline_storage.json.tmp-young0", false},  // empty and new: its writer may lock it yet
      {"offline_storage.json.tmp-empty0", true},   // empty and two minutes old
  };
  for (const auto& c : cases) {
    write(dir / c.name, c.name.ends_with("0") ? "" : big);
    if (c.name.ends_with("empty0")) age(dir / c.name);
  }
  // Names that match but are no regular files of a dead writer.
  ASSERT_EQ(::mkfifo((dir / "offline_storage.json.tmp-fifo00").c_str(), 0600), 0);
  fs::create_directory(dir / "offline_storage.json.tmp-folder");
  fs::create_symlink(elsewhere / "target", dir / "offline_storage.json.tmp-link00");
  write(dir / "offline_storage.json.tmp-inuse0", big);
  age(dir / "offline_storage.json.tmp-inuse0");
  // Held the way a live writer holds its file (another instance, saving right now).
  const int held = ::open((dir / "offline_storage.json.tmp-inuse0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(remove_stale_temporaries(file), 3u);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.name;
  }
  for (const char* kept : {"offline_storage.json.tmp-fifo00", "offline_storage.json.tmp-folder",
                           "offline_storage.json.tmp-link00", "offline_storage.json.tmp-inuse0"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
  }
  EXPECT_EQ(read(elsewhere / "target"), "keep me");
  EXPECT_EQ(read(file), "library");

  // Once its writer is gone, the locked one goes too. The prefix names other files.
  ::close(held);
  EXPECT_EQ(remove_stale_temporaries(file), 1u);
  write(dir / ".offline_storage.json.tmp-a1B2c4", big);
  EXPECT_EQ(remove_stale_temporaries(file, "."), 2u);
  EXPECT_EQ(remove_stale_temporaries(dir / "missing-folder" / "x.json"), 0u);
}

// A writer killed between creating and renaming its temporary file: the file stays while the
// writer lives, and goes at the next start once it has died.
TEST(RemoveStaleTemporaries, AKilledWritersFileGoesAndALiveOnesStays) {
  ScratchDir dir;
  const fs::path file = dir / "offline_storage.json";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Stands in for replace_atomically stopped mid-write: same name, same lock.
    std::string templ = (dir / "offline_storage.json.tmp-XXXXXX").string();
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    const std::string bytes(1 << 20, 'x');
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(3);
    if (::write(ready[1], "x", 1) != 1) ::_exit(4);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(remove_stale_temporaries(file), 0u);
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(remove_stale_temporaries(file), 1u);
  EXPECT_TRUE(names_in(dir.path()).empty());
  ::close(ready[0]);
  ::close(ready[1]);
}

// Cleaning while another writer saves over and over never takes a file from under it.
TEST(RemoveStaleTemporaries, NeverDisturbsAWriteInProgress) {
  ScratchDir dir;
  const fs::path file = dir / "offline_storage.json";
  const std::string bytes(1 << 20, 'y');
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      if (!replace_atomically(file, bytes)) ++failures;
    }
    done = true;
  });
  std::size_t removed = 0;
  while (!done) removed += remove_stale_temporaries(file);
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(read(file), bytes);
}

}  // namespace
}  // namespace files
