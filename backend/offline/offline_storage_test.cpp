#include "backend/offline/offline_storage.hpp"

#include <gtest/gtest.h>

#include "backend/offline/managed_storage.hpp"
#include "backend/offline/storage_path.hpp"
#include "backend/offline/test_support.hpp"

namespace offline {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

OfflineChapter chapter(std::string id, std::int32_t number, std::string title = "t") {
  return OfflineChapter{std::move(id), number, std::move(title), "body", false};
}

OfflineNovel novel(std::string id) {
  OfflineNovel n;
  n.id = std::move(id);
  n.title = "Title";
  n.author = "Author";
  n.page_count = 3;
  n.format = "novel";
  return n;
}

std::vector<std::string> chapter_ids(const OfflineStorage& store, const std::string& novel_id) {
  std::vector<std::string> ids;
  for (const auto& c : store.get_novel(novel_id)->chapters) ids.push_back(c.id);
  return ids;
}

TEST(OfflineStorageFormat, EmptyStoreIsThreeLinesWithoutFinalNewline) {
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  ASSERT_TRUE(OfflineStorage{}.save(path));
  EXPECT_EQ(read_file(path), "{\n  \"novels\": {}\n}");
}

TEST(OfflineStorageFormat, PrettyAndCompactFormsByteForByte) {
  OfflineStorage store;
  OfflineNovel n = novel("n1");
  n.title = "Тест \"q\" \\ / \x7f";
  n.tags = {"a", "b"};
  store.add_novel(n);
  OfflineChapter c{"c1", -1, std::string("t\b\t\n\f\r\x01\x1f", 8), "[\"a.jpg\"]", true};
  ASSERT_TRUE(store.add_chapter("n1", c));
  OfflineNovel empty_lists = novel("n2");
  empty_lists.cover_image = "";
  empty_lists.description = "d";

  const std::string chapter_title = R"("t\b\t\n\f\r\u0001\u001f")";
  const std::string expected =
      "{\n"
      "  \"novels\": {\n"
      "    \"n1\": {\n"
      "      \"id\": \"n1\",\n"
      "      \"title\": \"Тест \\\"q\\\" \\\\ / \x7f\",\n"
      "      \"author\": \"Author\",\n"
      "      \"cover_image\": null,\n"
      "      \"page_count\": 3,\n"
      "      \"format\": \"novel\",\n"
      "      \"description\": null,\n"
      "      \"tags\": [\n"
      "        \"a\",\n"
      "        \"b\"\n"
      "      ],\n"
      "      \"chapters\": [\n"
      "        {\n"
      "          \"id\": \"c1\",\n"
      "          \"chapter_number\": -1,\n"
      "          \"title\": " +
      chapter_title +
      ",\n"
      "          \"content\": \"[\\\"a.jpg\\\"]\",\n"
      "          \"is_manga\": true\n"
      "        }\n"
      "      ]\n"
      "    }\n"
      "  }\n"
      "}";
  ASSERT_EQ(store.to_pretty_text().value(), expected);

  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  ASSERT_TRUE(store.save(path));
  EXPECT_EQ(read_file(path), expected);

  EXPECT_EQ(to_json(*store.get_chapter("n1", "c1")).dump(),
            R"({"id":"c1","chapter_number":-1,"title":)" + chapter_title +
                R"(,"content":"[\"a.jpg\"]","is_manga":true})");
  EXPECT_EQ(to_json(empty_lists).dump(),
            R"({"id":"n2","title":"Title","author":"Author","cover_image":"","page_count":3,)"
            R"("format":"novel","description":"d","tags":[],"chapters":[]})");
}

TEST(OfflineStorageFormat, FileWriterMatchesTheJsonLibraryPrettyForm) {
  // Every ASCII character, some multi-byte ones, empty and absent values, extreme numbers.
  std::string all_ascii;
  for (int c = 0; c < 0x80; ++c) all_ascii += static_cast<char>(c);
  OfflineStorage store;
  for (int n = 0; n < 5; ++n) {
    OfflineNovel v = novel(
        n == 0 ? "" : all_ascii.substr(static_cast<std::size_t>(n) * 20, 30) + std::to_string(n));
    v.title = all_ascii;
    v.author = "Автор 著者 😀";
    if (n % 2) v.cover_image = std::string(n, '\\');
    if (n % 3) v.description = "line\r\nline";
    for (int t = 0; t < n; ++t) v.tags.push_back(std::string(t, '"'));
    v.page_count = n == 4 ? std::numeric_limits<std::int32_t>::min() : n * 1000;
    store.add_novel(v);
    for (int c = 0; c < n; ++c) {
      ASSERT_TRUE(store.add_chapter(
          v.id,
          OfflineChapter{std::to_string(c), c == 1 ? std::numeric_limits<std::int32_t>::max() : -c,
                         all_ascii.substr(static_cast<std::size_t>(c)), std::string(c * 3, '\x1f'),
                         c % 2 == 1}));
    }
  }
  EXPECT_EQ(store.to_pretty_text().value(), store.to_json().dump(2));
}

TEST(OfflineStorageFormat, TextThatIsNotUtf8FailsToSerializeAndLeavesTheFile) {
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  OfflineStorage store;
  store.add_novel(novel("n1"));
  ASSERT_TRUE(store.save(path));
  const std::string before = read_file(path);

  store.add_novel(novel("bad\xff"));
  auto saved = store.save(path);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to serialize storage: ")) << saved.error();
  EXPECT_EQ(read_file(path), before);
}

TEST(OfflineStorageChapters, AddKeepsAStableAscendingOrder) {
  OfflineStorage store;
  store.add_novel(novel("n"));
  for (auto [id, number] : {std::pair{"a", 3}, {"b", -1}, {"c", 0}, {"d", 3}}) {
    ASSERT_TRUE(store.add_chapter("n", chapter(id, number)));
  }
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"b", "c", "a", "d"}));

  // Re-adding an id replaces the old copy, which moves behind the others with its number.
  ASSERT_TRUE(store.add_chapter("n", chapter("a", 3, "new")));
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"b", "c", "d", "a"}));
  EXPECT_EQ(store.get_chapter("n", "a")->title, "new");

  ASSERT_TRUE(store.add_chapter("n", chapter("e", std::numeric_limits<std::int32_t>::min())));
  EXPECT_EQ(chapter_ids(store, "n").front(), "e");
}

TEST(OfflineStorageChapters, UnknownNovelIsRefusedAndNothingChanges) {
  OfflineStorage store;
  store.add_novel(novel("n"));
  const OfflineStorage before = store;
  auto added = store.add_chapter("N", chapter("a", 1));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Novel N not found");
  EXPECT_EQ(store, before);
}

TEST(OfflineStorageChapters, LookupsRemovalsAndCaseSensitiveIds) {
  OfflineStorage store;
  store.add_novel(novel("n"));
  store.add_novel(novel("N"));
  ASSERT_TRUE(store.add_chapter("n", chapter("c", 1)));
  ASSERT_TRUE(store.add_chapter("n", chapter("C", 2)));

  EXPECT_TRUE(store.is_chapter_downloaded("n", "c"));
  EXPECT_FALSE(store.is_chapter_downloaded("N", "c"));
  EXPECT_FALSE(store.is_chapter_downloaded("x", "c"));
  EXPECT_EQ(store.get_chapter("n", "C")->chapter_number, 2);
  EXPECT_EQ(store.get_all_novels().size(), 2u);

  EXPECT_EQ(store.remove_chapter("n", "missing").value(), false);
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"c", "C"}));
  EXPECT_EQ(store.remove_chapter("n", "c").value(), true);
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"C"}));
  EXPECT_EQ(store.remove_chapter("x", "c").error(), "Novel x not found");

  EXPECT_TRUE(store.remove_novel("N"));
  EXPECT_FALSE(store.remove_novel("N"));
  EXPECT_NE(store.get_novel("n"), nullptr);

  // add_novel replaces an entry whole, its chapters included.
  store.add_novel(novel("n"));
  EXPECT_TRUE(store.get_novel("n")->chapters.empty());
}

TEST(OfflineStorageLoad, SavedStoreLoadsBackEqual) {
  ScratchDir dir;
  auto path = dir.path() / "sub" / "offline_storage.json";
  OfflineStorage store;
  OfflineNovel n = novel("n1");
  n.cover_image = "cover.png";
  n.tags = {"x", "ü"};
  store.add_novel(n);
  store.add_novel(novel("n2"));
  ASSERT_TRUE(store.add_chapter("n1", OfflineChapter{"c", 7, "Глава", "line\nline", true}));
  ASSERT_TRUE(store.save(path));  // creates the missing folder
  auto loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, store);
}

TEST(OfflineStorageLoad, MissingFileGivesAnEmptyStoreAndCreatesNothing) {
  ScratchDir dir;
  auto path = dir.path() / "none" / "offline_storage.json";
  auto loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->novels.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

TEST(OfflineStorageLoad, ReadFailures) {
  ScratchDir dir;
  auto folder = dir.path() / "offline_storage.json";
  std::filesystem::create_directory(folder);
  auto loaded = OfflineStorage::load(folder);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Failed to read offline storage: Is a directory");

  auto bad = dir.path() / "bad.json";
  write_file(bad, "{\"novels\": {\"\xc3\x28\": 1}}");
  loaded = OfflineStorage::load(bad);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read offline storage: ")) << loaded.error();
}

std::string novel_text(const std::string& id, const std::string& chapters = "[]") {
  return R"({"id":")" + id +
         R"(","title":"T","author":"A","cover_image":null,"page_count":1,)"
         R"("format":"f","description":null,"tags":[],"chapters":)" +
         chapters + "}";
}

TEST(OfflineStorageLoad, ParseErrors) {
  struct Case {
    std::string text;
    std::string error;  // the text after "Failed to parse offline storage: ", or its start
  };
  const std::string chapter_with_dup =
      R"({"id":"c","id":"d","chapter_number":1,"title":"t","content":"x","is_manga":false})";
  const std::vector<Case> cases = {
      {"{}", "missing field `novels`"},
      {R"({"novels":{"n":{"id":"n"}}})", "missing field `title`"},
      {R"({"novels":{},"novels":{}})", "duplicate field `novels`"},
      {R"({"novels":{"n":)" + novel_text("n", std::string("[") + chapter_with_dup + "]") + "}}",
       "duplicate field `id`"},
      {R"({"novels":{"n":)" +
           novel_text(
               "n",
               R"([{"id":"c","chapter_number":1.5,"title":"t","content":"x","is_manga":false}])") +
           "}}",
       "invalid type"},
      {R"({"novels":{"n":)" +
           novel_text(
               "n",
               R"([{"id":"c","chapter_number":2147483648,"title":"t","content":"x","is_manga":false}])") +
           "}}",
       "invalid"},
      {R"({"novels":{"n":)" +
           novel_text("n",
                      R"([{"id":"c","chapter_number":1,"title":"t","content":"x","is_manga":0}])") +
           "}}",
       "invalid type"},
      {R"({"novels":[]})", "invalid type"},
      {"\xef\xbb\xbf{\"novels\":{}}", ""},
      {R"({"novels":{}} x)", ""},
      {"", ""},
  };
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto loaded = OfflineStorage::load(path);
    ASSERT_FALSE(loaded) << c.text;
    const std::string prefix = "Failed to parse offline storage: ";
    EXPECT_TRUE(loaded.error().starts_with(prefix + c.error)) << c.text << " -> " << loaded.error();
  }
}

TEST(OfflineStorageLoad, LenientWhereTheFileMayVary) {
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  const std::string unsorted =
      std::string("[") +
      R"({"id":"b","chapter_number":5,"title":"t","content":"x","is_manga":false},)" +
      R"({"id":"a","chapter_number":1,"title":"t","content":"x","is_manga":false,"extra":[1,{"k":2}]}])";
  // A later key replaces an earlier one; a key that differs from the record's id is kept; unknown
  // keys are skipped; surrounding whitespace is fine.
  write_file(path, " \r\n\t{\"novels\":{\"k\":" + novel_text("first") +
                       ",\"k\":" + novel_text("other", unsorted) + "},\"unknown\":null}\n ");
  auto loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->novels.size(), 1u);
  EXPECT_EQ(loaded->get_novel("k")->id, "other");
  EXPECT_EQ(loaded->get_novel("other"), nullptr);
  EXPECT_EQ(chapter_ids(*loaded, "k"), (std::vector<std::string>{"b", "a"}));

  // The next add_chapter sorts the whole list.
  ASSERT_TRUE(loaded->add_chapter("k", chapter("z", 3)));
  EXPECT_EQ(chapter_ids(*loaded, "k"), (std::vector<std::string>{"a", "z", "b"}));

  // A record may also be given as the array of its values in declaration order.
  write_file(path, R"({"novels":{"a":["a","T","A",null,1,"f","d",[],[["c",2,"t","x",true]]]}})");
  loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->get_novel("a")->description, std::optional<std::string>("d"));
  EXPECT_EQ(*loaded->get_chapter("a", "c"), (OfflineChapter{"c", 2, "t", "x", true}));

  write_file(path, R"({"novels":{}})");
  loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->novels.empty());
}

TEST(OfflineStoragePath, DataFolderRules) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(get_storage_path().value(), "/data/home/com.farwhist.mirevel/offline_storage.json");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(get_storage_path().value(),
              "/home/u/.local/share/com.farwhist.mirevel/offline_storage.json");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(get_storage_path(testing::data_dir_from_env).error(),
              "Failed to get app data dir: unknown path");
  }
}

}  // namespace
}  // namespace offline
