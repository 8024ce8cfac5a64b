/*
 * Runs the store against real files in a scratch folder, and the plug-in through a whole app. A
 * test makes the file or leaves it missing, opens a store on it, changes a value, and then reads
 * the folder back for names, contents and modes. Most tests open with a delay of ten seconds, so
 * that what appears on disk meanwhile comes from an explicit save. The test of the delayed write
 * uses a short delay and polls instead.
 */
#include "backend/shell/key_value_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/test_platform.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/json_value.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be read gives empty text, so a missing file shows up as a failed comparison
// with the expected contents.
std::string read(const fs::path& p) {
  return files::read_file(p).value_or("");
}
// The stream is a temporary, so the file is flushed and closed before the next statement opens a
// store on it. It creates no folder: the caller has to do that first.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}
// Sorted because a directory is listed in no set order. Tests rely on it for indexing:
// "store.json" comes before "store.json.corrupt-…", being its prefix.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
// Polls every 10 ms, 500 times at most, so it gives up after about five seconds. The last call
// decides the result, also when the time has run out.
bool wait_for(const std::function<bool()>& cond) {
  for (int i = 0; i < 500 && !cond(); ++i) std::this_thread::sleep_for(10ms);
  return cond();
}

// The fixture does not create `dir`, so tests that need a file beforehand create the folder
// themselves. A store keeps a reference to `timers`, which must outlive it; a store local to a
// test body is gone before the fixture's members are.
struct KvFixture : ::testing::Test {
  files::testing::ScratchDir root{"mirevel-kvstore"};
  fs::path dir = root / "com.farwhist.mirevel";
  fs::path file = dir / "store.json";
  ThreadPool timers{2};
};

TEST_F(KvFixture, ChangesAreWrittenOnceAfterTheDelay) {
  auto store = KeyValueStore::open(file, timers, 300ms);
  store->set("current_user", {{"username", "a"}});
  store->set("current_user", {{"username", "b"}});
  store->set("other", 1);
  EXPECT_FALSE(fs::exists(file));  // nothing yet: the delay has not passed
  ASSERT_TRUE(wait_for([&] { return fs::exists(file); }));
  // Comparing ordered objects also compares the order of their keys: setting "current_user" again
  // replaced its value and left it ahead of "other".
  EXPECT_EQ(KeyValueStore::Value::parse(read(file)),
            (KeyValueStore::Value{{"current_user", {{"username", "b"}}}, {"other", 1}}));
  // The folder is created private.
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KvFixture, ExplicitSaveWritesAtOnceIndentedAndInWrittenOrder) {
  auto store = KeyValueStore::open(file, timers, 10s);
  KeyValueStore::Value user = {{"_id", nullptr}, {"username", "аня"}, {"email", "a@b"}};
  store->set("current_user", user);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read(file),
            "{\n  \"current_user\": {\n    \"_id\": null,\n    \"username\": \"аня\",\n"
            "    \"email\": \"a@b\"\n  }\n}");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"store.json"});  // no temporary left
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold a saved login
  // Saving an unchanged (even empty) store still writes it.
  EXPECT_TRUE(store->remove("current_user"));
  EXPECT_FALSE(store->remove("current_user"));
  ASSERT_TRUE(store->save());
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read(file), "{}");
}

TEST_F(KvFixture, AReopenedStoreReadsWhatWasSaved) {
  {
    auto store = KeyValueStore::open(file, timers, 10s);
    store->set("current_user", {{"z", 1}, {"a", 2}});
    // Dropped with a change pending: the change is written on the way out.
  }
  auto again = KeyValueStore::open(file, timers);
  auto v = again->get("current_user");
  ASSERT_TRUE(v);
  // An object that sorts its keys would give {"a":2,"z":1} here, so this shows that the order
  // survives both writing and loading.
  EXPECT_EQ(v->dump(), R"({"z":1,"a":2})");
  EXPECT_FALSE(again->get("missing"));
}

TEST_F(KvFixture, AFileThatCannotBeLoadedIsMovedAsideNotOverwritten) {
  // One text that is not JSON, and two that are valid JSON but not an object.
  for (std::string bad : {"{not json", "[1,2]", "\"text\""}) {
    // Each round needs an empty folder, or the file set aside in the round before would add to the
    // count of names.
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(file, bad);
    auto store = KeyValueStore::open(file, timers, 10s);
    EXPECT_FALSE(store->get("current_user"));
    EXPECT_EQ(read(file), bad);  // opening changes nothing on disk
    store->set("current_user", "x");
    ASSERT_TRUE(store->save());
    auto names = names_in(dir);
    ASSERT_EQ(names.size(), 2u) << bad;
    EXPECT_EQ(names[0], "store.json");
    EXPECT_TRUE(names[1].starts_with("store.json.corrupt-")) << names[1];
    EXPECT_EQ(read(dir / names[1]), bad);
    EXPECT_EQ(read(file), "{\n  \"current_user\": \"x\"\n}");
    // Only the first save moves it; later saves just replace the good file.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(names_in(dir).size(), 2u);
  }
}

// A FIFO where the file should be is never opened for reading, which would wait for a writer:
// the store opens empty at once, and its first save moves the FIFO aside.
TEST_F(KvFixture, AFifoInPlaceOfTheFileIsUnreadableAndSetAside) {
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto store = KeyValueStore::open(file, timers, 10s);
  EXPECT_FALSE(store->get("current_user"));
  store->set("current_user", "x");
  ASSERT_TRUE(store->save());
  auto names = names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("store.json.corrupt-")) << names[1];
  // Still a FIFO under its new name: it was moved, not copied or replaced.
  EXPECT_TRUE(fs::is_fifo(dir / names[1])) << names[1];
  EXPECT_EQ(read(file), "{\n  \"current_user\": \"x\"\n}");
}

TEST_F(KvFixture, AFileTooDeepOrTooLargeIsUnreadableAndSetAside) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // For n = 4 this gives {"k":[0,0]}: the object, the array and two zeros. Writing the bound as i
  // + 2 < n avoids an unsigned n - 2 that would wrap for a small n.
  const auto values = [](std::size_t n) {  // the outer object, "k" and its array: n values
    std::string text = R"({"k":[)";
    for (std::size_t i = 0; i + 2 < n; ++i) text += i ? ",0" : "0";
    return text + "]}";
  };
  struct Case {
    std::string what, text;
    bool loads;
  };
  // Both bounds are tried at the last accepted value and at the first refused one; the far deeper
  // texts show that such a file is refused without exhausting the stack.
  const Case cases[] = {
      // The outer object is the first level.
      {"deepest accepted", R"({"current_user":)" + nested(common::json::kMaxDepth - 1) + "}", true},
      {"one level deeper", R"({"current_user":)" + nested(common::json::kMaxDepth) + "}", false},
      {"30,000 levels", R"({"current_user":)" + nested(30000) + "}", false},
      {"objects 58,000 deep",
       R"({"a":)" +
           [] {
             std::string t;
             for (int i = 0; i < 58000; ++i) t += R"({"a":)";
             return t + "1" + std::string(58000, '}');
           }() +
           "}",
       false},
      {"most values accepted", values(KeyValueStore::kMaxValues), true},
      {"one value more", values(KeyValueStore::kMaxValues + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(file, c.text);
    auto store = KeyValueStore::open(file, timers, 10s);
    // The nested arrays sit under "current_user" and the long array under "k", so finding either
    // key means that the file was loaded.
    EXPECT_EQ(store->get("k").has_value() || store->get("current_user").has_value(), c.loads);
    store->set("current_user", {{"username", "u"}});
    ASSERT_TRUE(store->save());
    auto names = names_in(dir);
    if (c.loads) {
      EXPECT_EQ(names, std::vector<std::string>{"store.json"});
      continue;
    }
    // Kept byte for byte beside a fresh file that holds only what was set.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("store.json.corrupt-")) << names[1];
    EXPECT_EQ(read(dir / names[1]), c.text);
    EXPECT_EQ(read(file), "{\n  \"current_user\": {\n    \"username\": \"u\"\n  }\n}");
  }
}

TEST_F(KvFixture, OpeningRemovesTheTemporaryFilesOfKilledSaves) {
  fs::create_directories(dir);
  write(file, R"({"current_user":1})");
  // The leftovers hold valid JSON, so it is the name and not the contents that decides which one
  // is removed.
  const std::string left = std::string(1 << 16, ' ') + "{}";
  write(dir / ".store.json.tmp-Ab12Cd", left);           // a save killed before its rename
  // Five characters follow "tmp-" here, against six in the name that is removed.
  write(dir / ".store.json.tmp-Ab12C", left);            // not a name the store makes
  write(dir / "offline_storage.json.tmp-Ab12Cd", left);  // another file's
  auto store = KeyValueStore::open(file, timers, 10s);
  EXPECT_EQ(store->get("current_user"), 1);
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{".store.json.tmp-Ab12C", "offline_storage.json.tmp-Ab12Cd",
                                      "store.json"}));
}

TEST_F(KvFixture, SaveFailureIsReportedAndTheChangeStaysInMemory) {
  fs::create_directories(root.path());
  // A folder cannot be made below a regular file, whatever rights the user has, so this save fails
  // even for root, whom file modes would not stop.
  write(root / "blocker", "");  // a file where the folder should be
  auto store = KeyValueStore::open(root / "blocker" / "store.json", timers, 10s);
  store->set("k", 1);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(*store->get("k"), 1);
}

TEST(DataDir, FollowsXdgDataHomeElseHome) {
  using files::testing::ScopedEnv;
  const ScopedEnv home("HOME", "/home/reader");
  {
    const ScopedEnv xdg("XDG_DATA_HOME", "/data/x");
    EXPECT_EQ(*files::data_dir(files::kAppIdentifier), fs::path("/data/x/com.farwhist.mirevel"));
  }
  {
    // A relative path counts as no setting at all, so the result is the same as with the variable
    // unset below.
    const ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(*files::data_dir(files::kAppIdentifier),
              fs::path("/home/reader/.local/share/com.farwhist.mirevel"));
  }
  const ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(*files::data_dir(files::kAppIdentifier),
            fs::path("/home/reader/.local/share/com.farwhist.mirevel"));
}

TEST_F(KvFixture, ThePluginOpensOneStorePerFileInTheDataFolder) {
  // Set before the store is opened, so that the data folder resolves to the fixture's `dir` and
  // the plug-in's path can be compared with `file`.
  const files::testing::ScopedEnv xdg("XDG_DATA_HOME", root.path().string());
  testing::TestPlatform platform;
  Builder b;
  b.plugin(std::make_unique<KeyValueStorePlugin>());
  Context c;
  c.identifier = "com.farwhist.mirevel";
  c.assets = [](std::string_view) { return std::optional<AssetResponse>(); };
  auto app = std::move(b).build(std::move(c), platform);
  ASSERT_TRUE(app);
  auto a = (*app)->handle().store("store.json");
  auto b2 = (*app)->handle().store("store.json");
  ASSERT_TRUE(a && b2);
  // The pointers are equal, not just the contents: both callers share one set of values and one
  // lock, and cannot overwrite each other's changes.
  EXPECT_EQ(a->get(), b2->get());
  EXPECT_EQ((*a)->path(), file);
  (*a)->set("current_user", 1);
  EXPECT_FALSE(fs::exists(file));
  (*app)->shutdown();  // the loop ended: the pending change is written now
  // Read with no polling, since the write has to be finished when shutdown returns.
  EXPECT_EQ(read(file), "{\n  \"current_user\": 1\n}");
}

}  // namespace
}  // namespace shell
