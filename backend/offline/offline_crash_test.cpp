// A saver killed at any moment must leave on disk a file that loads as either the library of
// its last finished save or the one it was writing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "backend/offline/managed_storage.hpp"
#include "backend/offline/offline_storage.hpp"
#include "backend/offline/test_support.hpp"
#include "common/expected.hpp"

namespace offline {
namespace {

OfflineStorage library(const std::string& id, int chapters, std::size_t content_size) {
  OfflineStorage store;
  OfflineNovel novel;
  novel.id = id;
  novel.title = "Title " + id;
  novel.author = "Author";
  novel.format = "novel";
  store.add_novel(novel);
  for (int i = 0; i < chapters; ++i) {
    (void)store.add_chapter(
        id, OfflineChapter{std::string("c").append(std::to_string(i)), i, "Глава",
                           std::string(content_size, static_cast<char>('a' + i % 26)), false});
  }
  return store;
}

TEST(OfflineStorageCrash, KilledSaverAlwaysLeavesTheOldOrTheNewLibrary) {
  testing::ScratchDir dir;
  const auto file = dir.path() / "offline_storage.json";
  const OfflineStorage initial = library("initial", 1, 10);
  // Save number i writes library i % 2; the large one takes several writes.
  const OfflineStorage versions[2] = {library("large", 200, 5000), library("small", 3, 100)};
  auto save_number = [&](int i) -> const OfflineStorage& {
    return i < 0 ? initial : versions[i % 2];
  };

  // Kills land anywhere within the first few saves, however fast this machine is.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(versions[0].save(file));
  ASSERT_TRUE(versions[1].save(file));
  const auto cycle_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();

  std::mt19937 random(20240305);
  int interrupted = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(initial.save(file));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path() != file) std::filesystem::remove(entry.path());
    }
    int progress[2];
    ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      for (int i = 0;; ++i) {
        if (!save_number(i).save(file)) ::_exit(3);
        char done = 1;
        if (::write(progress[1], &done, 1) != 1) ::_exit(4);
      }
    }
    ::close(progress[1]);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, 2 * cycle_us)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver failed on its own in round " << round;
    int finished = 0;
    char buffer[256];
    for (ssize_t n; (n = ::read(progress[0], buffer, sizeof buffer)) > 0;)
      finished += static_cast<int>(n);
    ::close(progress[0]);

    auto loaded = OfflineStorage::load(file);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    // The save in progress may have renamed its file just before the kill.
    EXPECT_TRUE(*loaded == save_number(finished - 1) || *loaded == save_number(finished))
        << "round " << round << " after " << finished << " saves";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      interrupted += entry.path() != file;
    }
    // The next start removes what the killed save left and loads the same library. Only an
    // empty temporary file may stay a while: the kill came before its writer locked it.
    ManagedStorage restarted(
        [&dir] { return common::Expected<std::filesystem::path>(dir.path()); });
    EXPECT_EQ(restarted.storage, *loaded) << "round " << round;
    EXPECT_FALSE(restarted.set_aside_pending);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path() != file) {
        EXPECT_EQ(entry.file_size(), 0u) << "round " << round << ": " << entry.path();
      }
    }
  }
  // How many kills caught a save with its temporary file written but not yet renamed.
  RecordProperty("interrupted_mid_write", interrupted);
}

}  // namespace
}  // namespace offline
