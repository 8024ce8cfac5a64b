/*
 * Checks how described novels and fetched chapters are converted, stored and written, using
 * records built in memory so that no database is needed. The fixture tests run the commands on a
 * scratch folder and compare the store in memory with the file read back. The rest feed the
 * reader, the chapter conversion and the number rules directly, mostly through tables of inputs
 * and expected results. Together they fix the exact error texts, the order of stored chapters and
 * what remains after a failed save.
 */
#include "backend/commands/offline_saving.hpp"

#include <gtest/gtest.h>

#include "backend/commands/db_test_support.hpp"
#include "common/json_write.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include "backend/files/data_folder.hpp"
#include "backend/offline/storage_path.hpp"
#include "backend/offline/test_support.hpp"
#include "common/expected.hpp"

namespace commands {
namespace {

using offline::testing::load_saved;
using offline::testing::read_file;
using offline::testing::ScopedEnv;
using offline::testing::ScratchDir;
using Json = nlohmann::ordered_json;

// Cover and description are empty texts and the chapter count is 12, values that later tests check
// or override.
NovelForOffline described(std::optional<std::string> id) {
  return NovelForOffline{std::move(id), "Title", "manga", "", "", "Author", {"b", "a"}, 12};
}

// dir comes first because xdg and file are built from its path. Each test gets its own folder and
// store, so nothing carries over between tests.
class OfflineSavingTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
  std::filesystem::path file = dir.path() / files::kAppIdentifier / offline::kStorageFileName;
  offline::ManagedStorage managed;

  void SetUp() override {
    // The environment alone names the folder, so that a case can take every base away.
    managed.data_dir = offline::testing::data_dir_from_env;
    offline::load_at_start(managed);
  }

  // Loads the file afresh on each call, so comparing it with managed.storage shows whether the
  // last change in memory was written.
  offline::OfflineStorage on_disk() { return load_saved(file); }
};

// The count of 40 comes out as page_count, and chapters is an empty list even though the
// description gives a number under that name.
TEST_F(OfflineSavingTest, SavedNovelIsStoredFieldByFieldAndWritten) {
  NovelForOffline novel{"id1", "Title", "novel", "cover.jpg", "About", "Author", {"x", "y"}, 40};
  ASSERT_EQ(commands::testing::answer_text(save_novel_for_offline(managed, novel)), "null");
  const std::string expected =
      R"({"id":"id1","title":"Title","author":"Author","cover_image":"cover.jpg","page_count":40,)"
      R"("format":"novel","description":"About","tags":["x","y"],"chapters":[]})";
  EXPECT_EQ(common::json::write(*managed.storage.get_novel("id1")).dump(), expected);
  EXPECT_EQ(on_disk(), managed.storage);

  // Without an id the novel is stored under the empty text; empty cover and description stay texts.
  ASSERT_EQ(
      commands::testing::answer_text(save_novel_for_offline(managed, described(std::nullopt))),
      "null");
  const auto* unnamed = managed.storage.get_novel("");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->cover_image, std::optional<std::string>(""));
  EXPECT_EQ(unnamed->description, std::optional<std::string>(""));
  EXPECT_EQ(on_disk().novels.size(), 2u);
  // The empty id works as a key for chapters as well, so a novel saved without an id can still
  // take downloads.
  ASSERT_EQ(commands::testing::answer_text(
                store_downloaded_chapter(managed, "", {"c", 1, "t", "x", false})),
            "null");
  EXPECT_TRUE(on_disk().is_chapter_downloaded("", "c"));
}

// The second save changes the description and raises the count from 12 to 13 between two
// downloads. Losing c1 would mean the save replaced the chapter list, and keeping 12 would mean it
// skipped the new description.
TEST_F(OfflineSavingTest, SavingAgainKeepsDownloadedChaptersAndTakesTheRest) {
  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  ASSERT_TRUE(store_downloaded_chapter(managed, "n", {"c1", 1, "One", "a", false}));
  NovelForOffline again = described("n");
  again.description = "new description";
  again.chapters = 13;
  ASSERT_TRUE(save_novel_for_offline(managed, again));
  ASSERT_TRUE(store_downloaded_chapter(managed, "n", {"c2", 2, "Two", "b", false}));

  // The same checks run on the store in memory and on the file, since a command could update one
  // and miss the other.
  for (const auto& store : {managed.storage, on_disk()}) {
    const auto* novel = store.get_novel("n");
    ASSERT_NE(novel, nullptr);
    EXPECT_EQ(novel->description, std::optional<std::string>("new description"));
    EXPECT_EQ(novel->page_count, 13);
    ASSERT_EQ(novel->chapters.size(), 2u);
    EXPECT_EQ(novel->chapters[0].id, "c1");
    EXPECT_EQ(novel->chapters[1].id, "c2");
  }
}

TEST_F(OfflineSavingTest, DownloadedChapterNeedsAStoredNovelAndReplacesItsOldCopy) {
  auto answer = store_downloaded_chapter(managed, "never-saved", {"c", 1, "t", "x", false});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Novel never-saved not found");
  // No save has happened yet in this test, so a missing file proves that the refused chapter wrote
  // nothing.
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  // Both chapters have number 5, so the number cannot settle their order. Storing "a" again takes
  // out the old copy and puts the new one behind "b", which is why "b" is expected first.
  ASSERT_TRUE(store_downloaded_chapter(managed, "n", {"a", 5, "A", "old", false}));
  ASSERT_TRUE(store_downloaded_chapter(managed, "n", {"b", 5, "B", "b", false}));
  ASSERT_TRUE(store_downloaded_chapter(managed, "n", {"a", 5, "A", "new", false}));
  const auto stored = on_disk();
  const auto& chapters = stored.get_novel("n")->chapters;
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].id, "b");
  EXPECT_EQ(chapters[1].content, "new");
}

TEST_F(OfflineSavingTest, FailedSaveKeepsTheChangeForTheNextSave) {
  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  const std::string before = read_file(file);
  {
    // The folder is placed beneath the storage file, where no directory can be created. Both
    // commands change the store in memory and then fail at the save.
    ScopedEnv broken("XDG_DATA_HOME", (file / "x").string());
    auto answer = store_downloaded_chapter(managed, "n", {"c", 1, "t", "x", false});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to create directory: ")) << answer.error();
    answer = save_novel_for_offline(managed, described("m"));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to create directory: ")) << answer.error();
  }
  {
    // With both variables gone there is no base folder left to derive a path from, so the save
    // fails earlier and with a different text.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(save_novel_for_offline(managed, described("k")).error(),
              "Failed to get app data dir: unknown path");
  }
  EXPECT_EQ(read_file(file), before);
  // A save writes the whole store and not just the novel it was called for, so this one also
  // brings chapter "c" and novels "m" and "k" to the file.
  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  auto stored = on_disk();
  EXPECT_TRUE(stored.is_chapter_downloaded("n", "c"));
  EXPECT_NE(stored.get_novel("m"), nullptr);
  EXPECT_NE(stored.get_novel("k"), nullptr);
}

// Four workers store ten chapters each while saving the same novel again and again. A save that
// ran without the lock could put back an old chapter list and lose another worker's chapter, and
// the count would fall below 40.
TEST_F(OfflineSavingTest, ConcurrentCommandsSerializeOnTheOneLock) {
  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([this, w] {
      for (int i = 0; i < 10; ++i) {
        // The worker number is part of the id, so no two workers replace each other's chapters,
        // although their chapter numbers 0 to 9 coincide.
        std::string id =
            std::string("c").append(std::to_string(w)).append("-").append(std::to_string(i));
        EXPECT_TRUE(store_downloaded_chapter(managed, "n", {id, i, "t", id, false}));
        EXPECT_TRUE(save_novel_for_offline(managed, described("n")));
        EXPECT_EQ(is_chapter_downloaded(managed, "n", id).value(), true);
      }
    });
  }
  // The workers have to finish first, because the comparison below reads managed.storage without
  // the lock.
  for (auto& worker : workers) worker.join();
  auto stored = on_disk();
  EXPECT_EQ(stored, managed.storage);
  ASSERT_EQ(stored.get_novel("n")->chapters.size(), 40u);
  // Each number occurs four times, and is_sorted accepts such ties, so the order among equal
  // numbers is left open.
  EXPECT_TRUE(std::is_sorted(
      stored.get_novel("n")->chapters.begin(), stored.get_novel("n")->chapters.end(),
      [](const auto& a, const auto& b) { return a.chapter_number < b.chapter_number; }));
}

// A parse failure gets its own prefix, so a typo in a test's JSON is not mistaken for a refusal by
// the reader.
common::Expected<NovelForOffline> read_text(std::string_view text) {
  auto value = common::json::parse(text);
  if (!value) return common::unexpected("bad test JSON: " + value.error());
  return read_novel_for_offline(*value);
}

// Unknown keys are skipped whatever they hold, including the nested object under "rating" and the
// null under "status".
TEST(NovelForOfflineReader, ReadsTheUiRecordAndSkipsTheRest) {
  auto novel = read_text(
      R"({"_id":"65f0","title":"T","alternativeTitles":["x"],"type":"manga","coverUrl":"c.jpg",)"
      R"("description":"D","author":"A","rating":{"average":4.5,"votes":[1,2]},"tags":["a","b"],)"
      R"("chapters":12,"status":null})");
  ASSERT_TRUE(novel) << novel.error();
  EXPECT_EQ(*novel, (NovelForOffline{"65f0", "T", "manga", "c.jpg", "D", "A", {"a", "b"}, 12}));

  // An array is read by position in the order of the record's table. The -3 shows that a negative
  // chapter count is accepted as it is.
  EXPECT_EQ(read_text(R"(["i","T","manga","","","A",[],-3])").value(),
            (NovelForOffline{"i", "T", "manga", "", "", "A", {}, -3}));
  // A repeated key is read once, with its last value.
  EXPECT_EQ(
      read_text(R"({"title":"old","chapters":"bad","type":"t","coverUrl":"","description":"",)"
                R"("author":"A","tags":[],"chapters":5,"title":"new"})")
          .value(),
      (NovelForOffline{std::nullopt, "new", "t", "", "", "A", {}, 5}));
}

TEST(NovelForOfflineReader, RefusalsNameTheFirstFault) {
  // Holds the required fields except title and author, so a case can leave out one or both and
  // expect the missing one to be named.
  const std::string rest = R"("type":"t","coverUrl":"","description":"","tags":[],"chapters":1)";
  struct Case {
    std::string text;
    std::string error;
  };
  // With both title and author absent, title is named, as it comes first in the table. A value of
  // the wrong type is reported even when other fields are missing, as in the case with "_id" 7.
  // 2147483648 is one above the 32-bit maximum and is called an invalid value, while 12.5 is an
  // invalid type.
  const std::vector<Case> cases = {
      {"{" + rest + "}", "missing field `title`"},
      {R"({"title":"T",)" + rest + "}", "missing field `author`"},
      {R"({"title":"T","author":"A","type":"t","coverUrl":"","description":"","tags":[],"chapters":12.5})",
       "invalid type: floating point `12.5`, expected i32"},
      {R"({"title":"T","author":"A","type":"t","coverUrl":"","description":"","tags":[],"chapters":"12"})",
       "invalid type: string \"12\", expected i32"},
      {R"({"title":"T","author":"A","type":"t","coverUrl":"","description":"","tags":[],"chapters":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"title":"T","author":"A","type":"t","coverUrl":null,"description":"","tags":[],"chapters":1})",
       "invalid type: null, expected a string"},
      {R"({"title":"T","author":"A","type":"t","coverUrl":"","description":"","tags":["a",1],"chapters":1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"_id":7,"title":1})", "invalid type: integer `7`, expected a string"},
      {R"("novel")", "invalid type: string \"novel\", expected struct NovelForOffline"},
  };
  for (const auto& c : cases) {
    auto novel = read_text(c.text);
    ASSERT_FALSE(novel) << c.text;
    EXPECT_EQ(novel.error(), c.error) << c.text;
  }
  // No id, or a null one, reads as none.
  EXPECT_EQ(read_text(R"({"_id":null,"title":"T","author":"A",)" + rest + "}").value().id,
            std::nullopt);
}

// The record names another novel on purpose, so a test that stores it elsewhere shows that this
// field is ignored.
models::Chapter text_chapter(models::ChapterNumber::Alternatives number,
                             std::string title = "Title") {
  models::Chapter chapter;
  chapter.novel_id = "some other novel";
  chapter.chapter = models::ChapterNumber{std::move(number)};
  chapter.title = std::move(title);
  chapter.content = "Text\nof the chapter";
  return chapter;
}

// The title is left unset, which is why the stored manga chapters below are expected to have an
// empty one.
models::MangaChapter manga_chapter(std::string number, std::vector<std::string> pages) {
  models::MangaChapter chapter;
  chapter.chapter = std::move(number);
  chapter.pages = std::move(pages);
  return chapter;
}

TEST(OfflineDownloadedChapter, MadeFromTheFetchedRecord) {
  const std::string id = "65f0c0ffee0000000000abcd";
  struct Case {
    models::ChapterNumber::Alternatives number;
    std::int32_t expected;
  };
  // The same digits can end differently by type: 7.9 as a number is cut to 7, while "7.5" as text
  // is refused and gives 0. -1e12 lies far below the range and stops at the lowest 32-bit value.
  for (const auto& c : {Case{std::int32_t{7}, 7}, Case{7.9, 7}, Case{std::string("7"), 7},
                        Case{std::string("7.5"), 0}, Case{std::string("Chapter 7"), 0},
                        Case{-1e12, std::numeric_limits<std::int32_t>::min()}}) {
    auto stored = to_offline_chapter(text_chapter(c.number), id, false);
    EXPECT_EQ(stored,
              (offline::OfflineChapter{id, c.expected, "Title", "Text\nof the chapter", false}));
  }
  // is_manga follows the argument, whatever the record's kind.
  EXPECT_TRUE(to_offline_chapter(text_chapter(std::int32_t{1}), id, true).is_manga);

  auto manga = to_offline_chapter(manga_chapter("+3", {"a.jpg", "b.jpg"}), id, true);
  EXPECT_EQ(manga, (offline::OfflineChapter{id, 3, "", R"(["a.jpg","b.jpg"])", true}));
  // Two quoted names of 7 characters, a comma and two brackets make 17, so there is no room for
  // spaces or line breaks.
  EXPECT_EQ(manga.content.size(), 17u);
  // Two fallbacks meet here: the number "x" is unreadable and becomes 0, and the byte 0xff is not
  // valid UTF-8, so the content becomes empty. The chapter is still made.
  EXPECT_EQ(to_offline_chapter(manga_chapter("x", {"\xff"}), id, true).content, "");
}

// The chapter is refused while "n" is unknown and accepted once it is saved. The manga chapter is
// stored later but has number 1, so it comes before "c2" with number 2.
TEST_F(OfflineSavingTest, DownloadStoresTheFetchedChapterOnlyUnderAStoredNovel) {
  auto answer = store_fetched_chapter(managed, "n", "c1", false, text_chapter(std::string("2")));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Novel n not found");
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(save_novel_for_offline(managed, described("n")));
  ASSERT_EQ(commands::testing::answer_text(
                store_fetched_chapter(managed, "n", "c2", false, text_chapter(std::string("2")))),
            "null");
  ASSERT_EQ(commands::testing::answer_text(
                store_fetched_chapter(managed, "n", "m1", true, manga_chapter("1", {"p.png"}))),
            "null");
  auto stored = on_disk();
  const auto& chapters = stored.get_novel("n")->chapters;
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0], (offline::OfflineChapter{"m1", 1, "", R"(["p.png"])", true}));
  EXPECT_EQ(chapters[1].id, "c2");
}

TEST(OfflineChapterNumber, FromFloatingPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2147483647.5 and -2147483648.7 lie just outside the range and go to the bounds, and NaN has no
  // nearest bound and gives 0. -0.9 is cut toward zero, not rounded down to -1.
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {7.9, 7},
      {12.7, 12},
      {-3.5, -3},
      {-0.9, 0},
      {1e10, 2147483647},
      {-1e10, -2147483648},
      {inf, 2147483647},
      {-inf, -2147483648},
      {std::nan(""), 0},
      {2147483647.5, 2147483647},
      {-2147483648.7, -2147483648},
  };
  for (auto [value, expected] : cases)
    EXPECT_EQ(chapter_number_from_double(value), expected) << value;
}

TEST(OfflineChapterNumber, FromText) {
  // Spaces are not trimmed, and a second sign counts as a bad character. Too large a number gives
  // 0 here, unlike the floating-point rule, which stops at the bound. The run of twenty nines
  // passes the limit at its tenth digit, and the long row of zeros shows that length alone is no
  // reason to refuse.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"-2", -2},
      {"+3", 3},
      {"7.5", 0},
      {"7a", 0},
      {" 7", 0},
      {"7 ", 0},
      {"Глава 7", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"0000000000000000000012", 12},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(chapter_number_from_text(text), expected) << text;
}

TEST(OfflineMangaContent, CompactArrayOfPages) {
  const std::string two = manga_content({"a.jpg", "b.jpg"});
  EXPECT_EQ(two, R"(["a.jpg","b.jpg"])");
  EXPECT_EQ(two.size(), 17u);
  // No pages gives an empty array, which keeps it apart from the empty text that stands for pages
  // that cannot be written.
  EXPECT_EQ(manga_content({}), "[]");
  // Quotes, backslashes and control characters are escaped, while the slash and the Cyrillic
  // letter are written as they are.
  EXPECT_EQ(manga_content({"q\"\\/\n\x01й"}), "[\"q\\\"\\\\/\\n\\u0001й\"]");
  EXPECT_EQ(manga_content({"bad\xff"}), "");
}

}  // namespace
}  // namespace commands
