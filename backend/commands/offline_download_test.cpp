// download_chapter against the test database: the fetch, its failures, and what is stored.
#include <gtest/gtest.h>

#include "backend/commands/db_test_support.hpp"
#include "backend/commands/offline_saving.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/offline/storage_path.hpp"
#include "backend/offline/test_support.hpp"
#include "tests/db/test_db.hpp"

namespace commands {
namespace {

using offline::testing::load_saved;
using offline::testing::read_file;
using offline::testing::ScratchDir;

// Both text ids are seeded into the chapters collection and the manga id into manga_chapters, so a
// lookup with the wrong is_manga flag finds nothing. The failure cases below rely on that split.
const std::string kText = "65f0c0ffee00000000000001";
const std::string kManga = "65f0c0ffee00000000000002";
const std::string kBroken = "65f0c0ffee00000000000003";

// Members are built top to bottom, and xdg and file both read dir's path, so dir has to stay above
// them. file spells out where the commands save once XDG_DATA_HOME points at the scratch folder.
class OfflineDownloadTest : public testdb::DbTest {
 protected:
  ScratchDir dir;
  offline::testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
  std::filesystem::path file = dir.path() / files::kAppIdentifier / offline::kStorageFileName;
  offline::ManagedStorage managed;

  // The override replaces the base fixture's SetUp, so that one has to be called here by name,
  // before anything is seeded.
  void SetUp() override {
    testdb::DbTest::SetUp();
    offline::load_at_start(managed);
    // The text chapter belongs to novel "elsewhere" and still has to land under the novel named in
    // the call. Its number is the text "7" and the manga's is "+3", so both pass through the text
    // parser. The broken chapter has no content, which makes it fail while being read rather than
    // as not found.
    seed({
        .chapters = {testdb::json(
                         R"({"_id": {"$oid": ")" + kText +
                         R"("}, "novel_id": "elsewhere", "chapter": "7", "title": "Seven",)"
                         R"( "content": "Text of seven"})"),
                     testdb::json(R"({"_id": {"$oid": ")" + kBroken +
                                  R"("}, "novel_id": "n", "chapter": 1, "title": "No content"})")},
        .manga_chapters = {testdb::json(R"({"_id": {"$oid": ")" + kManga +
                                        R"("}, "novel_id": {"$oid": "65f0c0ffee000000000000ff"},)"
                                        R"( "chapter": "+3", "pages": ["a.jpg", "b.jpg"]})")},
    });
  }

  // A failed ASSERT_TRUE leaves this helper alone and not the calling test, which then carries on
  // without the novel.
  void save_novel(const std::string& id) {
    ASSERT_TRUE(
        save_novel_for_offline(managed, NovelForOffline{id, "T", "novel", "", "", "A", {}, 1}));
  }
};

TEST_F(OfflineDownloadTest, StoresTextAndMangaChaptersUnderTheNamedNovel) {
  save_novel("n");
  ASSERT_EQ(commands::testing::answer_text(download_chapter(managed, uri(), "n", kText, false)),
            "null");
  ASSERT_EQ(commands::testing::answer_text(download_chapter(managed, uri(), "n", kManga, true)),
            "null");
  // The same chapter again keeps one copy.
  ASSERT_EQ(commands::testing::answer_text(download_chapter(managed, uri(), "n", kText, false)),
            "null");

  auto stored = load_saved(file);
  // The manga chapter was downloaded second but has number 3, so it sorts ahead of the text
  // chapter with number 7.
  const auto& chapters = stored.get_novel("n")->chapters;
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0], (offline::OfflineChapter{kManga, 3, "", R"(["a.jpg","b.jpg"])", true}));
  EXPECT_EQ(chapters[1], (offline::OfflineChapter{kText, 7, "Seven", "Text of seven", false}));
}

TEST_F(OfflineDownloadTest, AnEmptyConnectionStringUsesTheConfiguredDefault) {
  save_novel("n");
  // The variable holds the test database's address while the call passes an empty one, so the
  // download can succeed through the fallback alone.
  testing::ScopedEnv configured("MIREVEL_MONGODB_URI", uri());
  ASSERT_EQ(commands::testing::answer_text(download_chapter(managed, "", "n", kText, false)),
            "null");
  EXPECT_TRUE(load_saved(file).is_chapter_downloaded("n", kText));
}

TEST_F(OfflineDownloadTest, FailuresAnswerTheirTextAndWriteNothing) {
  save_novel("n");
  const std::string before = read_file(file);
  struct Case {
    std::string mongo_uri;
    std::string novel;
    std::string chapter;
    bool is_manga;
    std::string error;  // the answer, or its start when it ends in the client's own text
    bool exact;
  };
  // The unknown novels come with a chapter that exists, because the novel is looked up after the
  // fetch. "N" shows that novel ids are case-sensitive. An unreachable address gets past the
  // connect step and fails at the read, so its prefix depends on is_manga, while a malformed
  // address fails at the connect step itself.
  const std::vector<Case> cases = {
      {uri(), "never-saved", kText, false, "Novel never-saved not found", true},
      {uri(), "N", kText, false, "Novel N not found", true},
      {uri(), "n", kManga, false, "Chapter not found: " + kManga, true},
      {uri(), "n", kText, true, "Manga chapter not found: " + kText, true},
      {uri(), "n", "not-an-id", false, "Invalid chapter ID: ", false},
      {uri(), "n", kBroken, false, "Failed to fetch chapter: missing field `content`", true},
      {testing::unreachable_uri(), "n", kText, false, "Failed to fetch chapter: ", false},
      {testing::unreachable_uri(), "n", kText, true, "Failed to fetch manga chapter: ", false},
      {"not a connection string", "n", kText, false, "MongoDB connection error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chapter + " in " + c.novel + " via " + c.mongo_uri);
    auto answer = download_chapter(managed, c.mongo_uri, c.novel, c.chapter, c.is_manga);
    ASSERT_FALSE(answer);
    if (c.exact) {
      EXPECT_EQ(answer.error(), c.error);
    } else {
      EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    }
  }
  // One comparison after the loop covers all the cases, since a write by one of them would still
  // show in the file. The next check does the same for the store in memory.
  EXPECT_EQ(read_file(file), before);
  EXPECT_TRUE(managed.storage.get_novel("n")->chapters.empty());
}

}  // namespace
}  // namespace commands
