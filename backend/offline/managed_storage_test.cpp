/*
 * Runs the managed store against real files in a scratch folder that XDG_DATA_HOME points to. Most
 * tests follow one path: load, take the lock in an inner block, change the store, save, then
 * compare the file and its folder with what is in memory. The inner blocks matter, because the
 * mutex is not recursive and a second lock() on the same thread needs the first one gone. Between
 * them the tests cover the background load, the choice of path, the setting aside of unreadable
 * files, failed saves and poisoning.
 */
#include "backend/offline/managed_storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "backend/offline/storage_path.hpp"
#include "backend/offline/test_support.hpp"
#include "common/expected.hpp"

namespace offline {
namespace {

using testing::data_dir_from_env;
using testing::load_saved;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

OfflineNovel novel(std::string id) {
  OfflineNovel n;
  n.id = std::move(id);
  n.title = "T";
  n.author = "A";
  n.format = "f";
  return n;
}

// Sorted, because directory_iterator gives entries in no fixed order and the tests compare whole
// lists or go by index.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The members depend on their order: xdg, folder and file are built from dir, and xdg is destroyed
// before it. `folder` is only a path here; a test that needs it on disk creates it or saves first.
class ManagedStorageTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
  std::filesystem::path folder = dir.path() / files::kAppIdentifier;
  std::filesystem::path file = folder / kStorageFileName;
};

TEST_F(ManagedStorageTest, LoadsAtStartFromTheDataFolder) {
  OfflineStorage saved;
  saved.add_novel(novel("n"));
  ASSERT_TRUE(saved.save(file));

  // Built by default, `loaded` is already true, so a load called by hand needs no thread and
  // lock() does not wait.
  ManagedStorage managed;
  load_at_start(managed);
  EXPECT_EQ(managed.path, file);
  EXPECT_EQ(managed.storage, saved);
  EXPECT_FALSE(managed.set_aside_pending);
}

TEST_F(ManagedStorageTest, LoadInTheBackgroundIsWaitedForByTheLock) {
  OfflineStorage saved;
  // 200 novels of 10,000 characters each make a file of about 2 MB, so the load takes long enough
  // for lock() to have something to wait for.
  for (int n = 0; n < 200; ++n) {
    OfflineNovel v = novel("n" + std::to_string(n));
    v.description = std::string(10000, 'd');
    saved.add_novel(v);
  }
  ASSERT_TRUE(saved.save(file));
  std::filesystem::create_directory(dir.path() / "other");
  write_file(dir.path() / "other" / kStorageFileName, "not json");

  for (int round = 0; round < 3; ++round) {
    ManagedStorage managed(app_data_dir, ManagedStorage::InBackground{});
    // Declared after managed, so it releases the mutex before managed is destroyed.
    auto held = lock(managed);
    ASSERT_TRUE(held);
    EXPECT_TRUE(managed.loaded);
    EXPECT_EQ(held->storage(), saved);
    EXPECT_FALSE(managed.set_aside_pending);
  }
  {
    // An unreadable file: an empty store, and the file is kept for setting aside.
    ManagedStorage managed(
        [&] { return common::Expected<std::filesystem::path>(dir.path() / "other"); },
        ManagedStorage::InBackground{});
    auto held = lock(managed);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->storage().novels.empty());
    EXPECT_TRUE(managed.set_aside_pending);
  }
  // Destroyed while the load may still run: it waits for it.
  { ManagedStorage managed(app_data_dir, ManagedStorage::InBackground{}); }
}

TEST_F(ManagedStorageTest, WithoutADataFolderTheStartLoadsTheBareNameAndSavesNothing) {
  const auto cwd = std::filesystem::current_path();
  // The fallback name is relative, so the scratch folder becomes the working directory for this
  // test and the former one is restored at the end.
  std::filesystem::current_path(dir.path());
  OfflineStorage saved;
  saved.add_novel(novel("here"));
  ASSERT_TRUE(saved.save(kStorageFileName));
  const std::string before = read_file(kStorageFileName);
  {
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    ManagedStorage managed;
    managed.data_dir = data_dir_from_env;
    load_at_start(managed);
    EXPECT_EQ(managed.path, kStorageFileName);
    EXPECT_EQ(managed.storage, saved);
    auto held = lock(managed);
    held->storage().add_novel(novel("later"));
    // The path is resolved before anything is written, so the save fails with the file untouched,
    // as the comparison below confirms.
    EXPECT_EQ(held->save().error(), "Failed to get app data dir: unknown path");
  }
  EXPECT_EQ(read_file(kStorageFileName), before);
  std::filesystem::current_path(cwd);
}

TEST_F(ManagedStorageTest, TheShellsResolverDecidesWhereTheStoreLives) {
  auto elsewhere = dir.path() / "shell-data";
  bool known = true;
  // The lambda captures by reference: clearing `known` later makes the next save() fail without a
  // new ManagedStorage.
  ManagedStorage managed([&]() -> common::Expected<std::filesystem::path> {
    if (!known) return common::unexpected(std::string("unknown path"));
    return elsewhere;
  });
  {
    auto held = lock(managed);
    held->storage().add_novel(novel("n"));
    ASSERT_TRUE(held->save());
  }
  EXPECT_EQ(load_saved(elsewhere / kStorageFileName), managed.storage);
  EXPECT_FALSE(std::filesystem::exists(file));

  // A second instance with the same folder loads in its constructor, which shows that start-up and
  // saving resolve to one file.
  ManagedStorage reloaded([&] { return common::Expected<std::filesystem::path>(elsewhere); });
  EXPECT_EQ(reloaded.storage, managed.storage);

  known = false;
  EXPECT_EQ(lock(managed)->save().error(), "Failed to get app data dir: unknown path");
}

TEST_F(ManagedStorageTest, FirstSaveCreatesAPrivateFolderWithJustThatChange) {
  ManagedStorage managed;
  load_at_start(managed);
  EXPECT_TRUE(managed.storage.novels.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  {
    auto held = lock(managed);
    ASSERT_TRUE(held);
    held->storage().add_novel(novel("n"));
    ASSERT_TRUE(held->save());
  }
  // The mask keeps the nine permission bits and drops set-id and sticky bits, so the folder must
  // be exactly 0700.
  EXPECT_EQ((std::filesystem::status(folder).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);
  // One name alone shows that no temporary file stayed behind, and that a missing file at start is
  // not taken for an unreadable one.
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{kStorageFileName});
  EXPECT_EQ(load_saved(file), managed.storage);
}

TEST_F(ManagedStorageTest, UnloadableFileIsSetAsideBeforeTheFirstSave) {
  std::filesystem::create_directories(folder);
  // The text breaks off inside a value, so it cannot parse.
  const std::string garbage = "{\"novels\": {\"n\": tr";
  write_file(file, garbage);

  ManagedStorage managed;
  load_at_start(managed);
  EXPECT_TRUE(managed.storage.novels.empty());
  EXPECT_TRUE(managed.set_aside_pending);
  EXPECT_EQ(read_file(file), garbage);  // loading changes nothing on disk

  // Two saves: the first moves the garbage away and clears the flag, the second finds the flag
  // clear and must not make another copy.
  for (const char* id : {"a", "b"}) {
    auto held = lock(managed);
    held->storage().add_novel(novel(id));
    ASSERT_TRUE(held->save());
  }
  auto names = folder_names(folder);
  ASSERT_EQ(names.size(), 2u);  // one copy set aside, once
  // The plain name sorts first because it is a prefix of the other.
  EXPECT_EQ(names[0], kStorageFileName);
  EXPECT_TRUE(names[1].starts_with(std::string(kStorageFileName) + ".unreadable-")) << names[1];
  EXPECT_EQ(read_file(folder / names[1]), garbage);
  EXPECT_EQ(load_saved(file).novels.size(), 2u);
}

TEST_F(ManagedStorageTest, RelativeFallbackFileIsNeverTheSaveTarget) {
  // A file loaded from elsewhere than the save path is left alone.
  auto other = dir.path() / "other.json";
  write_file(other, "not json");
  ManagedStorage managed;
  load_from(managed, other);
  ASSERT_TRUE(managed.set_aside_pending);
  auto held = lock(managed);
  // The flag is set, but the loaded file and the save target are not the same file, so save() sets
  // nothing aside and writes the target.
  ASSERT_TRUE(held->save());
  EXPECT_EQ(read_file(other), "not json");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ManagedStorageTest, FailedSavesLoseNothing) {
  ManagedStorage managed;
  managed.data_dir = data_dir_from_env;
  load_at_start(managed);
  {
    auto held = lock(managed);
    held->storage().add_novel(novel("kept"));
    ASSERT_TRUE(held->save());
  }
  const std::string on_disk = read_file(file);

  struct Case {
    const char* name;
    std::function<void()> break_it;
    std::function<void()> mend_it;
    std::string error_start;
  };
  // Optionals outside the table let one lambda of a case change the environment and the other
  // restore it.
  std::optional<ScopedEnv> broken_env;
  std::optional<ScopedEnv> broken_home;
  auto blocker = dir.path() / "plain-file";
  const std::vector<Case> cases = {
      {"data folder under a regular file",
       [&] {
         // A regular file stands where the data folder's parent should be, so no directory can be
         // created below it.
         write_file(blocker, "x");
         broken_env.emplace("XDG_DATA_HOME", blocker.string());
       },
       [&] { broken_env.reset(); }, "Failed to create directory: "},
      {"no data folder at all",
       [&] {
         broken_env.emplace("XDG_DATA_HOME", std::nullopt);
         broken_home.emplace("HOME", std::nullopt);
       },
       [&] {
         broken_home.reset();
         broken_env.reset();
       },
       "Failed to get app data dir: "},
      {"file name taken by a folder",
       [&] {
         // A folder that is not empty takes the file's name, so a rename cannot replace it. The
         // real file waits under another name and comes back in mend_it, so its content can still
         // be compared.
         std::filesystem::rename(file, dir.path() / "moved.json");
         std::filesystem::create_directories(file / "inside");
       },
       [&] {
         std::filesystem::remove_all(file);
         std::filesystem::rename(dir.path() / "moved.json", file);
       },
       "Failed to write offline storage: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.break_it();
    // Each case adds a novel of its own, change-0 to change-2, so that none replaces another.
    const std::string id = "change-" + std::to_string(n++);
    {
      auto held = lock(managed);
      ASSERT_TRUE(held);
      held->storage().add_novel(novel(id));
      auto saved = held->save();
      ASSERT_FALSE(saved);
      EXPECT_TRUE(saved.error().starts_with(c.error_start)) << saved.error();
      EXPECT_NE(held->storage().get_novel(id), nullptr);  // the change stays in memory
    }
    c.mend_it();
    EXPECT_EQ(read_file(file), on_disk);  // the file keeps its former content
    EXPECT_EQ(folder_names(folder),
              std::vector<std::string>{kStorageFileName});  // no temporary left
  }

  // The process goes on, and the next successful save writes every change made meanwhile.
  auto held = lock(managed);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->save());
  // "kept" and the three changes whose saves failed: 1 + 3 = 4.
  EXPECT_EQ(load_saved(file).novels.size(), 4u);
}

TEST_F(ManagedStorageTest, AHolderLeftByAnExceptionMakesTheLockUnusable) {
  ManagedStorage managed;
  load_at_start(managed);
  // The throw destroys `held` during unwinding, when the count of uncaught exceptions is 1 against
  // 0 at its start, so the store is marked poisoned.
  try {
    auto held = lock(managed);
    ASSERT_TRUE(held);
    held->storage().add_novel(novel("half"));
    throw std::runtime_error("fault mid-change");
  } catch (const std::runtime_error&) {
  }
  // lock() takes the mutex, sees the flag and releases the mutex as it returns the error, so
  // try_lock can succeed below.
  auto again = lock(managed);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "Offline storage is unavailable: an earlier command failed while holding its lock");
  EXPECT_FALSE(std::filesystem::exists(file));  // the half change never reached the file
  EXPECT_TRUE(managed.mutex.try_lock());        // and the mutex itself was released
  // Destroying a mutex that is still locked is undefined behaviour, so it is released before
  // managed goes.
  managed.mutex.unlock();
}

}  // namespace
}  // namespace offline
