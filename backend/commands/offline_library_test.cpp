/*
 * Runs the library reads and removals against a real storage file in a scratch folder, without a
 * database. Tests fill the store directly, call the commands, and then compare the answers, the
 * store in memory and the file on disk. Later steps in a test often depend on what earlier ones
 * removed, so their order matters. Two tests break something on purpose: the folder the save
 * needs, and the lock itself.
 */
#include "backend/commands/offline_library.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/commands/db_test_support.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/offline/storage_path.hpp"
#include "backend/offline/test_support.hpp"

namespace commands {
namespace {

using offline::testing::load_saved;
using offline::testing::read_file;
using offline::testing::ScopedEnv;
using offline::testing::ScratchDir;
using Json = nlohmann::ordered_json;
using commands::testing::answer_text;

// The listing's text, drained from its pieces.
template <class Listing>
std::string listed_text(Listing answer) {
  std::string out;
  answer.value().pieces->drain_into(out);
  return out;
}

// dir is declared first because xdg and file are built from its path. file has to match the path
// the commands work out from XDG_DATA_HOME, since fill() writes to it directly and the commands
// save there on their own.
class OfflineLibraryTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
  std::filesystem::path file = dir.path() / files::kAppIdentifier / offline::kStorageFileName;
  offline::ManagedStorage managed;

  void SetUp() override { offline::load_at_start(managed); }

  // One novel "n" without cover or description, with chapters "c1" (1) and "c2" (2), saved.
  void fill() {
    // The store is filled without taking the lock, which works because no other thread uses it
    // here. cover_image and description are left unset, so they read back as null and not as empty
    // text.
    offline::OfflineNovel novel;
    novel.id = "n";
    novel.title = "Title";
    novel.author = "Author";
    novel.page_count = 2;
    novel.format = "novel";
    novel.tags = {"t"};
    managed.storage.add_novel(novel);
    ASSERT_TRUE(managed.storage.add_chapter("n", {"c1", 1, "One", "text one", false}));
    ASSERT_TRUE(managed.storage.add_chapter("n", {"c2", 2, "Two", "text two", false}));
    ASSERT_TRUE(managed.storage.save(file));
  }
};

// Removing from an empty library gives false for a novel but an error for a chapter, because the
// chapter call needs its novel to exist. The missing file at the end shows that neither loading
// nor these calls create one.
TEST_F(OfflineLibraryTest, EmptyLibraryAnswersAndWritesNothing) {
  EXPECT_EQ(listed_text(get_offline_novels(managed)), "[]");
  EXPECT_EQ(answer_text(get_offline_novel(managed, "n")), "null");
  EXPECT_EQ(answer_text(get_offline_chapter(managed, "n", "c")), "null");
  EXPECT_EQ(is_chapter_downloaded(managed, "n", "c").value(), false);
  EXPECT_EQ(remove_offline_novel(managed, "n").value(), false);
  EXPECT_EQ(remove_offline_chapter(managed, "n", "c").error(), "Novel n not found");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OfflineLibraryTest, ReadsAnswerCompactCopies) {
  fill();
  const std::string novel_text =
      R"({"id":"n","title":"Title","author":"Author","cover_image":null,"page_count":2,"format":"novel",)"
      R"("description":null,"tags":["t"],"chapters":[)"
      R"({"id":"c1","chapter_number":1,"title":"One","content":"text one","is_manga":false},)"
      R"({"id":"c2","chapter_number":2,"title":"Two","content":"text two","is_manga":false}]})";
  EXPECT_EQ(answer_text(get_offline_novel(managed, "n")), novel_text);
  EXPECT_EQ(listed_text(get_offline_novels(managed)), "[" + novel_text + "]");

  // The listing is the library as it was when it was asked for, however the store changes
  // before its pieces are written.
  auto listing = get_offline_novels(managed);
  ASSERT_TRUE(listing);
  // Both removals succeed and save, so a listing asked for now is empty while the earlier one
  // still has both chapters to write.
  EXPECT_EQ(remove_offline_chapter(managed, "n", "c2").value(), true);
  EXPECT_EQ(remove_offline_novel(managed, "n").value(), true);
  EXPECT_EQ(listed_text(get_offline_novels(managed)), "[]");
  EXPECT_EQ(listed_text(std::move(listing)), "[" + novel_text + "]");
  // The removals above emptied the store, so the chapter reads below need it filled again.
  fill();
  EXPECT_EQ(
      answer_text(get_offline_chapter(managed, "n", "c2")),
      R"({"id":"c2","chapter_number":2,"title":"Two","content":"text two","is_manga":false})");

  struct Case {
    const char* novel;
    const char* chapter;
    bool stored;
  };
  // Ids are compared with case, for novels and chapters alike. An unknown novel gives false or
  // none here, not an error as it does for a chapter removal.
  for (auto c : {Case{"n", "c1", true}, Case{"n", "C1", false}, Case{"N", "c1", false},
                 Case{"x", "c1", false}}) {
    SCOPED_TRACE(std::string(c.novel) + "/" + c.chapter);
    EXPECT_EQ(is_chapter_downloaded(managed, c.novel, c.chapter).value(), c.stored);
    EXPECT_EQ(get_offline_chapter(managed, c.novel, c.chapter).value().has_value(), c.stored);
  }
  EXPECT_EQ(answer_text(get_offline_novel(managed, "N")), "null");
}

TEST_F(OfflineLibraryTest, RemovalsRewriteTheFileOnlyWhenSomethingGoes) {
  fill();
  // The time is kept along with the text because a rewrite with identical content would pass a
  // comparison of the text alone.
  const auto written = std::filesystem::last_write_time(file);
  const std::string before = read_file(file);

  EXPECT_EQ(remove_offline_chapter(managed, "n", "c9").value(), false);
  EXPECT_EQ(remove_offline_chapter(managed, "x", "c1").error(), "Novel x not found");
  EXPECT_EQ(remove_offline_novel(managed, "x").value(), false);
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);

  EXPECT_EQ(remove_offline_chapter(managed, "n", "c1").value(), true);
  // The file is loaded into a separate store, so this checks what was written and not what the
  // commands hold in memory.
  auto on_disk = load_saved(file);
  ASSERT_EQ(on_disk.get_novel("n")->chapters.size(), 1u);
  EXPECT_EQ(on_disk.get_novel("n")->chapters[0].id, "c2");

  EXPECT_EQ(remove_offline_novel(managed, "n").value(), true);
  EXPECT_EQ(remove_offline_novel(managed, "n").value(), false);
  EXPECT_TRUE(load_saved(file).novels.empty());
}

TEST_F(OfflineLibraryTest, RemovalWhoseSaveFailsStaysRemovedInMemory) {
  fill();
  const std::string before = read_file(file);
  {
    // The data folder is placed beneath the storage file, which is a regular file, so creating the
    // directory fails. The commands pick the variable up when they save, so changing it after
    // loading is enough.
    ScopedEnv broken("XDG_DATA_HOME", (file / "under-a-file").string());
    auto removed = remove_offline_chapter(managed, "n", "c1");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with("Failed to create directory: ")) << removed.error();
    // The novel is still found, since the failed save above took away just its chapter. This
    // removal too reaches the save before it fails.
    removed = remove_offline_novel(managed, "n");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with("Failed to create directory: ")) << removed.error();
  }
  EXPECT_EQ(answer_text(get_offline_novel(managed, "n")), "null");
  EXPECT_EQ(read_file(file), before);
}

TEST_F(OfflineLibraryTest, UnusableLockAnswersAnErrorFromEveryCommand) {
  fill();
  // The exception destroys held while the stack unwinds, and that leaves the lock unusable for
  // later callers. The handler is empty because the test needs that state and not the exception.
  try {
    auto held = offline::lock(managed);
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  const std::string before = read_file(file);
  // The listing answers with streamed pieces, so its error is read directly, while the other
  // answers go through answer_text, which puts "error: " in front.
  const auto listed = get_offline_novels(managed);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Offline storage is unavailable: ")) << listed.error();
  const std::vector<std::string> answers = {
      answer_text(get_offline_novel(managed, "n")),
      answer_text(get_offline_chapter(managed, "n", "c1")),
      answer_text(is_chapter_downloaded(managed, "n", "c1")),
      answer_text(remove_offline_novel(managed, "n")),
      answer_text(remove_offline_chapter(managed, "n", "c1")),
  };
  for (const auto& answer : answers) {
    EXPECT_TRUE(answer.starts_with("error: Offline storage is unavailable: ")) << answer;
  }
  EXPECT_EQ(read_file(file), before);
}

}  // namespace
}  // namespace commands
