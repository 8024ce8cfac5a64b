// A saver killed at any moment must leave on disk a file that loads as either the old library
// or the new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "backend/offline/offline_storage.hpp"
#include "backend/offline/test_support.hpp"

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
    (void)store.add_chapter(id, OfflineChapter{"c" + std::to_string(i), i, "Глава", std::string(content_size, 'a' + i % 26), false});
  }
  return store;
}

TEST(OfflineStorageCrash, KilledSaverAlwaysLeavesALoadableFile) {
  testing::ScratchDir dir;
  const auto file = dir.path() / "offline_storage.json";
  const OfflineStorage small = library("small", 3, 100);
  const OfflineStorage large = library("large", 200, 5000);  // about 1 MB, several writes long
  ASSERT_TRUE(small.save(file));

  std::mt19937 random(20240305);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  int saw_large = 0;
  int interrupted = 0;
  for (int round = 0; round < 40; ++round) {
    const int delay = delay_us(random);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        if (!(i % 2 ? small : large).save(file)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver failed on its own in round " << round;

    auto loaded = OfflineStorage::load(file);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    ASSERT_TRUE(*loaded == small || *loaded == large) << "round " << round;
    saw_large += *loaded == large;

    // A kill mid-save leaves its temporary behind; it is never the library itself.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path() != file) interrupted += std::filesystem::remove(entry.path());
    }
  }
  EXPECT_GT(saw_large, 0);
  RecordProperty("interrupted_saves", interrupted);
  RecordProperty("large_on_disk", saw_large);
}

}  // namespace
}  // namespace offline
