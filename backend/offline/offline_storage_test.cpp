/*
 * Checks the offline store from the outside: novels and chapters built by small helpers go in, and
 * the saved bytes, loaded records or error texts are compared with what is expected. The format
 * tests hold the streaming writer against a hand-written text and against the JSON library's own
 * output. The load tests cover a read in two stages, where the quick reader either gives the same
 * store as parse() or declines and leaves the text to it. Tests that touch files work in a
 * ScratchDir of their own, and the path test sets its environment through ScopedEnv.
 */
#include "backend/offline/offline_storage.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/json_write.hpp"

#include <limits>

#include "backend/offline/file_writer.hpp"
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

// The two optional texts stay unset and both lists stay empty, so a test that needs a cover, a
// description, tags or chapters adds them itself. Unset texts are written as null, which the
// byte-for-byte expectations rely on.
OfflineNovel novel(std::string id) {
  OfflineNovel n;
  n.id = std::move(id);
  n.title = "Title";
  n.author = "Author";
  n.page_count = 3;
  n.format = "novel";
  return n;
}

// Gives the ids in stored order, so that one comparison checks both order and membership. The
// novel must be in the store, because the result of get_novel() is used without a null test.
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
  // Mixes characters that need a backslash (the quote and the backslash) with ones that must pass
  // through unchanged: Cyrillic, the slash and the control character 0x7f.
  n.title = "Тест \"q\" \\ / \x7f";
  n.tags = {"a", "b"};
  store.add_novel(n);
  OfflineChapter c{"c1", -1, std::string("t\b\t\n\f\r\x01\x1f", 8), "[\"a.jpg\"]", true};
  ASSERT_TRUE(store.add_chapter("n1", c));
  // Never added to the store: it serves only the compact check at the end. Its cover is present
  // but empty, which must be written as "" and not as null.
  OfflineNovel empty_lists = novel("n2");
  empty_lists.cover_image = "";
  empty_lists.description = "d";

  const std::string chapter_title = R"("t\b\t\n\f\r\u0001\u001f")";
  // The fields follow the order of the record, an unset text is null, each list item has its own
  // line, and no newline ends the text. Changing any of this changes the format of files already
  // saved.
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

  // This goes through the JSON library and the record tables instead of the streaming writer, so
  // it pins the same field order and escapes for the other way of writing.
  EXPECT_EQ(common::json::write(*store.get_chapter("n1", "c1")).dump(),
            R"({"id":"c1","chapter_number":-1,"title":)" + chapter_title +
                R"(,"content":"[\"a.jpg\"]","is_manga":true})");
  EXPECT_EQ(common::json::write(empty_lists).dump(),
            R"({"id":"n2","title":"Title","author":"Author","cover_image":"","page_count":3,)"
            R"("format":"novel","description":"d","tags":[],"chapters":[]})");
}

TEST(OfflineStorageFormat, FileWriterMatchesTheJsonLibraryPrettyForm) {
  // Every ASCII character, some multi-byte ones, empty and absent values, extreme numbers.
  std::string all_ascii;
  for (int c = 0; c < 0x80; ++c) all_ascii += static_cast<char>(c);
  OfflineStorage store;
  for (int n = 0; n < 5; ++n) {
    // The ids are also the map keys, so odd characters are tested in both places. Novel 0 has an
    // empty id; novel 1 takes characters 20 to 49, which include control characters and the quote;
    // novel 4 takes 80 to 109, which include the backslash. The number at the end keeps the keys
    // distinct.
    OfflineNovel v = novel(
        n == 0 ? "" : all_ascii.substr(static_cast<std::size_t>(n) * 20, 30) + std::to_string(n));
    v.title = all_ascii;
    v.author = "Автор 著者 😀";
    // Odd novels get a cover of one or three backslashes, and those not divisible by three get a
    // description. Over the five novels, both optional texts are thus seen set and unset.
    if (n % 2) v.cover_image = std::string(n, '\\');
    if (n % 3) v.description = "line\r\nline";
    // The first tag is the empty string and the later ones are runs of quotes, so novel 3 has tags
    // of zero, one and two quotes.
    for (int t = 0; t < n; ++t) v.tags.push_back(std::string(t, '"'));
    v.page_count = n == 4 ? std::numeric_limits<std::int32_t>::min() : n * 1000;
    // The novel is stored before its chapters, since add_chapter refuses an unknown id. It is
    // passed as a copy because v.id is still needed below.
    store.add_novel(v);
    for (int c = 0; c < n; ++c) {
      // Chapter 1 takes the largest number and the others take 0, -2 and -3, so sorting reorders
      // them: novel 4 ends up with the ids 3, 2, 0, 1. The title of chapter 0 starts with a NUL
      // character, which must not cut the text short.
      ASSERT_TRUE(store.add_chapter(
          v.id,
          OfflineChapter{std::to_string(c), c == 1 ? std::numeric_limits<std::int32_t>::max() : -c,
                         all_ascii.substr(static_cast<std::size_t>(c)), std::string(c * 3, '\x1f'),
                         c % 2 == 1}));
    }
  }
  // Both sides walk the same map of the same unchanged store, so they meet the novels in the same
  // order and can be compared byte for byte, although that order is unspecified.
  EXPECT_EQ(store.to_pretty_text().value(), common::json::write(store).dump(2));
  // The compact form of the list that the commands answer, whole and in pieces of any size.
  auto list = nlohmann::ordered_json::array();
  // get_all_novels() and snapshot() give the novels in the same order, which makes this list
  // comparable with the snapshot's text.
  for (const auto* n : store.get_all_novels()) list.push_back(common::json::write(*n));
  EXPECT_EQ(write_compact(store.snapshot()), list.dump());
  // A size of one byte puts a piece boundary at the smallest step asked for, inside escapes and
  // multi-byte characters too; the larger sizes let a piece span several tokens.
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
    auto pieces = compact_novels_pieces(store.snapshot(), size);
    std::string text;
    std::size_t count = 0;
    while (pieces->next(text)) ++count;
    // Each call of next() adds its piece to the text already there, so after the loop the string
    // must be the whole list.
    EXPECT_EQ(text, list.dump()) << size;
    EXPECT_GT(count, 1u) << size;
    EXPECT_FALSE(pieces->next(text)) << "a finished text stays finished";
    EXPECT_TRUE(pieces->complete());
    // The file form in pieces is the file form.
    pieces = pretty_store_pieces(store, size);
    text.clear();
    pieces->drain_into(text);
    EXPECT_EQ(text, common::json::write(store).dump(2)) << size;
    EXPECT_TRUE(pieces->complete());
  }
}

TEST(OfflineStorageFormat, CompactPiecesWriteWhatTheJsonLibraryWritesEvenForBrokenText) {
  // Text that is not UTF-8 is never stored by this program, but a list with it still answers,
  // with replacement characters where nlohmann puts them; empty lists stay empty.
  OfflineStorage store;
  OfflineNovel broken = novel("b");
  // Three kinds of broken text are used: bytes that never occur in UTF-8, a three-byte character
  // cut after two bytes, and, in the tag below, a lead byte with nothing after it. The chapter
  // adds an encoded surrogate.
  broken.title = "bad \xff\xfe and \xe2\x82";
  broken.tags = {"\xc3", "ok"};
  store.add_novel(broken);
  ASSERT_TRUE(
      store.add_chapter("b", OfflineChapter{"c", 1, "t", "\xed\xa0\x80 lone surrogate", false}));
  store.add_novel(novel("empty"));
  auto list = nlohmann::ordered_json::array();
  for (const auto* n : store.get_all_novels()) list.push_back(common::json::write(*n));
  // The indent of -1 selects the compact form, and the replace handler is needed because the
  // library's default is to throw on text that is not UTF-8.
  const std::string expected = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  EXPECT_EQ(write_compact(store.snapshot()), expected);
  auto pieces = compact_novels_pieces(store.snapshot(), 5);
  std::string text;
  pieces->drain_into(text);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(pieces->complete());
  // An empty snapshot still answers with a list, so a caller can always parse the result.
  EXPECT_EQ(write_compact({}), "[]");

  // The file form stops at the first such text instead, and says it is not whole.
  pieces = pretty_store_pieces(store, 5);
  text.clear();
  pieces->drain_into(text);
  EXPECT_FALSE(pieces->complete());
  // Only a shorter length is checked, because the map's order decides whether the other novel is
  // written before the broken one.
  EXPECT_LT(text.size(), common::json::write(store)
                             .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                             .size());
  // to_pretty_text() asks complete() after draining, so a caller gets the error and never the
  // partial text.
  EXPECT_EQ(store.to_pretty_text().error(),
            "Failed to serialize storage: " + std::string(incomplete_pieces_reason()));
}

TEST(OfflineStorageSnapshot, ASnapshotKeepsTheNovelsAsTheyWere) {
  OfflineStorage store;
  store.add_novel(novel("a"));
  store.add_novel(novel("b"));
  ASSERT_TRUE(store.add_chapter("a", chapter("a1", 1)));
  ASSERT_TRUE(store.add_chapter("b", chapter("b1", 1)));
  // The text is kept apart from the snapshot held below, so the comparison at the end does not
  // depend on the records that are under test.
  const std::string before = write_compact(store.snapshot());
  const NovelsSnapshot held = store.snapshot();

  // Every way the store changes a novel, while the snapshot holds it.
  ASSERT_TRUE(store.add_chapter("a", chapter("a2", 2)));
  // The snapshot shares this novel, so the store makes its own copy before erasing the chapter.
  // The rename below needs no further copy, since adding chapter a2 has already given the store
  // its own "a".
  ASSERT_TRUE(store.remove_chapter("b", "b1").value());
  store.writable_novel("a")->title = "Renamed";
  EXPECT_TRUE(store.remove_novel("b"));
  store.add_novel(novel("c"));

  // The held records still have one chapter each and the old titles. Removing "b" dropped only the
  // store's share of it; the snapshot keeps it alive.
  EXPECT_EQ(write_compact(held), before);
  EXPECT_EQ(store.get_novel("a")->title, "Renamed");
  EXPECT_EQ(store.get_novel("a")->chapters.size(), 2u);
  EXPECT_EQ(store.get_chapter("b", "b1"), nullptr);

  // With no snapshot left, a change is made in place.
  const OfflineNovel* a = store.get_novel("a");
  { const NovelsSnapshot gone = store.snapshot(); }
  // The same address means that nothing was copied. The short-lived snapshot raised the count to
  // two and released it at the end of its block, while the older snapshot holds the earlier "a",
  // not this one.
  EXPECT_EQ(store.writable_novel("a"), a);
  EXPECT_EQ(store.writable_novel("missing"), nullptr);
}

TEST(OfflineStorageFormat, TextThatIsNotUtf8FailsToSerializeAndLeavesTheFile) {
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  OfflineStorage store;
  store.add_novel(novel("n1"));
  ASSERT_TRUE(store.save(path));
  const std::string before = read_file(path);

  // The earlier novel is still there, so this save fails on the new one only. A broken id counts
  // as much as a broken title, being both a key and a field.
  store.add_novel(novel("bad\xff"));
  auto saved = store.save(path);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to serialize storage: ")) << saved.error();
  // The new text was meant to replace the file as a whole, so a save that stops midway must leave
  // the earlier file byte for byte.
  EXPECT_EQ(read_file(path), before);
}

TEST(OfflineStorageChapters, AddKeepsAStableAscendingOrder) {
  OfflineStorage store;
  store.add_novel(novel("n"));
  for (auto [id, number] : {std::pair{"a", 3}, {"b", -1}, {"c", 0}, {"d", 3}}) {
    ASSERT_TRUE(store.add_chapter("n", chapter(id, number)));
  }
  // Sorted by number this is -1, 0, 3, 3. The two chapters numbered 3 keep the order in which they
  // were added, "a" before "d", which only a stable sort promises.
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"b", "c", "a", "d"}));

  // Re-adding an id replaces the old copy, which moves behind the others with its number.
  ASSERT_TRUE(store.add_chapter("n", chapter("a", 3, "new")));
  EXPECT_EQ(chapter_ids(store, "n"), (std::vector<std::string>{"b", "c", "d", "a"}));
  EXPECT_EQ(store.get_chapter("n", "a")->title, "new");

  // The smallest 32-bit number must come first. The sort compares with less-than; a comparison by
  // subtraction would overflow here.
  ASSERT_TRUE(store.add_chapter("n", chapter("e", std::numeric_limits<std::int32_t>::min())));
  EXPECT_EQ(chapter_ids(store, "n").front(), "e");
}

TEST(OfflineStorageChapters, UnknownNovelIsRefusedAndNothingChanges) {
  OfflineStorage store;
  store.add_novel(novel("n"));
  // Copying the store copies shared pointers, not novels. It still works as a picture of the
  // earlier state, because writable_novel() copies a shared novel before a change, and equality
  // compares the records themselves.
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

  // A missing chapter is an ordinary false, while a missing novel, tested below, is an error.
  // Callers must tell the two apart.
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
  // The folder "sub" does not exist yet, so the save has to make it before it can write.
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

TEST(OfflineStorageLoad, ALibraryLargerThanTheReadBufferLoadsBackEqual) {
  // The file is read a few MiB at a time: here one novel is larger than that buffer, and the
  // novels around it cross its edges, with escapes and runs of backslashes anywhere.
  ScratchDir dir;
  auto path = dir.path() / "offline_storage.json";
  std::string prose;
  // Nine MiB of text full of quotes, backslashes and newlines, each of which takes two characters
  // once written to the file.
  while (prose.size() < (std::size_t{9} << 20))
    prose += "A \"quoted\" word, a back\\slash\\\\ run and \u00e9 é.\n";
  OfflineStorage store;
  for (int n = 0; n < 12; ++n) {
    // Novel n has n backslashes at the end of its id, and each is doubled in the file. Novel 11
    // thus ends its key with 22 of them before the closing quote, which the reader must not take
    // for an escaped one.
    const std::string id =
        "novel-" + std::to_string(n) + std::string(static_cast<std::size_t>(n), '\\');
    store.add_novel(novel(id));
    // Novel 5 takes the whole prose. The others take 512 KiB plus a few bytes that differ from
    // novel to novel, so that their ends fall at different offsets in the file.
    const std::size_t size =
        n == 5 ? prose.size() : (std::size_t{1} << 19) + 7u * static_cast<std::size_t>(n);
    ASSERT_TRUE(store.add_chapter(id, OfflineChapter{"c", n, "t\"", prose.substr(0, size), false}));
  }
  ASSERT_TRUE(store.save(path));
  auto loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(*loaded == store);
  // load() falls back to the exact reader when the quick one declines, so its success alone does
  // not show which of them read the text. This asks the quick reader directly.
  EXPECT_TRUE(OfflineStorage::parse_usual(read_file(path)).has_value())
      << "the quick reader read it";
}

TEST(OfflineStorageLoad, MissingFileGivesAnEmptyStoreAndCreatesNothing) {
  ScratchDir dir;
  auto path = dir.path() / "none" / "offline_storage.json";
  auto loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->novels.empty());
  // Loading must leave the disk as it was; only save() makes the folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

TEST(OfflineStorageLoad, ReadFailures) {
  ScratchDir dir;
  auto folder = dir.path() / "offline_storage.json";
  std::filesystem::create_directory(folder);
  auto loaded = OfflineStorage::load(folder);
  ASSERT_FALSE(loaded);
  // The folder exists, so this is not the missing-file case that gives an empty store. Reading it
  // fails, and the error carries the system's wording.
  EXPECT_EQ(loaded.error(), "Failed to read offline storage: Is a directory");

  // Refused at once: a FIFO would hold the start until a writer came.
  auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  loaded = OfflineStorage::load(fifo);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Failed to read offline storage: not a regular file");

  auto bad = dir.path() / "bad.json";
  // The byte 0xc3 must be followed by a continuation byte, but 0x28 is an opening parenthesis. The
  // text is tested for UTF-8 before it is parsed, so the error is about reading and the wrong
  // value 1 is never reached.
  write_file(bad, "{\"novels\": {\"\xc3\x28\": 1}}");
  loaded = OfflineStorage::load(bad);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read offline storage: ")) << loaded.error();
}

// Both arguments are pasted in as they are, without escaping. That lets a test place an escape
// sequence or a broken byte inside the id, and it means that `chapters` must already be JSON text.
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
  // The cases cover missing and repeated fields, wrong types, and text around the document that
  // does not belong there. The chapter number 2147483648 is one more than a signed 32-bit value
  // can hold.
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
    // Only the start is compared, so the JSON reader may add details such as a position after the
    // reason.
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
  // Loading keeps the order of the file even though chapter 5 stands before chapter 1; it does not
  // sort.
  EXPECT_EQ(chapter_ids(*loaded, "k"), (std::vector<std::string>{"b", "a"}));

  // The next add_chapter sorts the whole list.
  ASSERT_TRUE(loaded->add_chapter("k", chapter("z", 3)));
  // The numbers are now 1, 3 and 5: adding "z" also put the two loaded chapters in order.
  EXPECT_EQ(chapter_ids(*loaded, "k"), (std::vector<std::string>{"a", "z", "b"}));

  // A record may also be given as the array of its values in declaration order.
  write_file(path, R"({"novels":{"a":["a","T","A",null,1,"f","d",[],[["c",2,"t","x",true]]]}})");
  // The nine values fill the novel from id to chapters, and the inner array fills a chapter's
  // five. The order of a record's fields is therefore part of what can be read, and moving one
  // would change the meaning of such a file.
  loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->get_novel("a")->description, std::optional<std::string>("d"));
  EXPECT_EQ(*loaded->get_chapter("a", "c"), (OfflineChapter{"c", 2, "t", "x", true}));

  write_file(path, R"({"novels":{}})");
  loaded = OfflineStorage::load(path);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->novels.empty());
}

TEST(OfflineStorageLoad, QuickReaderTakesOnlyWhatTheExactReaderReadsTheSame) {
  // Texts the quick reader must read (the usual form, however spaced or escaped), and texts it
  // must leave to the exact reader: whatever it does read must equal what parse() gives.
  const std::string chapter_text =
      R"({"id":"c","chapter_number":-2,"title":"\u00e9\ud83d\ude00\"\\\/\n","content":"[\"a.jpg\"]","is_manga":true})";
  const std::string usual_novel = novel_text("n", "[" + chapter_text + "]");
  OfflineStorage saved;
  OfflineNovel n = novel("n1");
  n.cover_image = "c.png";
  n.tags = {"x", "ü", ""};
  saved.add_novel(n);
  saved.add_novel(novel("n2"));
  ASSERT_TRUE(saved.add_chapter("n1", OfflineChapter{"c", 7, "Глава", "line\n\"q\"\t\x01", true}));
  ASSERT_TRUE(saved.add_chapter("n1", chapter("d", std::numeric_limits<std::int32_t>::min())));

  // Both written forms are here, pretty and compact, along with free spacing, a repeated novel key
  // whose later entry wins, and a page count of -0.
  const std::string quick[] = {
      saved.to_pretty_text().value(),
      common::json::write(saved).dump(),
      R"({"novels":{}})",
      " \r\n\t{ \"novels\" : { \"n\" : " + usual_novel + " } }\n",
      R"({"novels":{"k":)" + novel_text("first") + R"(,"k":)" + usual_novel + "}}",
      // optional texts left out, fields in another order
      R"({"novels":{"n":{"chapters":[],"tags":["t"],"format":"f","page_count":-0,"author":"A","title":"T","id":"n"}}})",
  };
  for (const auto& text : quick) {
    // The exact reader goes first and sets the standard: a text it refused would not belong in
    // this list.
    auto exact = OfflineStorage::parse(text);
    ASSERT_TRUE(exact) << text << " -> " << exact.error();
    // The text reaches the reader in reads of every size, so that each token, escape and run of
    // backslashes is split across two reads somewhere.
    for (std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64},
                             std::numeric_limits<std::size_t>::max()}) {
      auto fast = OfflineStorage::parse_usual(text, most);
      ASSERT_TRUE(fast) << text << " in reads of " << most;
      EXPECT_EQ(*fast, *exact) << text << " in reads of " << most;
    }
  }

  // Builds a novel that has the required fields but neither cover nor description, then adds the
  // given field last. A test can so add an unknown field, a repeated one or one of the wrong type.
  const auto in_novel = [](const std::string& field) {
    return R"({"novels":{"n":{"id":"n","title":"T","author":"A","page_count":1,"format":"f",)"
           R"("tags":[],"chapters":[],)" +
           field + "}}}";
  };
  // Being declined is not the same as being wrong. parse() accepts some of these, such as unknown
  // fields and a record given as an array, and refuses others, such as a repeated field or a
  // missing closing brace.
  const std::string left_to_exact[] = {
      R"({"novels":{},"unknown":null})",
      R"({"novels":{},"novels":{}})",
      R"({"novels":{"a":["a","T","A",null,1,"f","d",[],[]]}})",
      in_novel(R"("extra":1)"),
      in_novel(R"("description":"d","description":null)"),
      in_novel(R"("cover_image":1)"),
      R"({"novels":{"n":{"id":"n","title":"T","author":"A","page_count":1.0,"format":"f","tags":[],"chapters":[]}}})",
      R"({"novels":{"n":{"id":"n","title":"T","author":"A","page_count":2147483648,"format":"f","tags":[],"chapters":[]}}})",
      R"({"novels":{"n":{"id":"n","title":"T","author":"A","page_count":1,"format":"f","tags":[1],"chapters":[]}}})",
      R"({"novels":{"n":{"id":"n","title":"T","author":"A","page_count":1,"format":"f","tags":[]}}})",
      R"({"novels":{"n":)" +
          novel_text("n",
                     R"([{"id":"c","chapter_number":1,"title":"t","content":"x","is_manga":0}])") +
          "}}",
      R"({"novels":{"n":)" +
          novel_text(
              "n",
              R"([{"id":"c","id":"d","chapter_number":1,"title":"t","content":"x","is_manga":false}])") +
          "}}",
      R"({"novels":{"n":)" + novel_text("\\udc00") + "}}",
      R"({"novels":{"n":)" + novel_text("\\ud800") + "}}",
      "{\"novels\":{\"n\":" + novel_text("\xed\xa0\x80") + "}}",
      "{\"novels\":{\"n\":" + novel_text("a\x01") + "}}",
      "\xef\xbb\xbf{\"novels\":{}}",
      R"({"novels":{}} x)",
      R"({"novels":{})",
      "",
      R"([])",
  };
  for (const auto& text : left_to_exact) {
    EXPECT_FALSE(OfflineStorage::parse_usual(text)) << text;
    // Reading one byte at a time must not change the verdict, so a text is declined however it is
    // split.
    EXPECT_FALSE(OfflineStorage::parse_usual(text, 1)) << text;
  }
}

TEST(OfflineStoragePath, DataFolderRules) {
  {
    // Each case has its own block, so its ScopedEnv objects are destroyed before the next case
    // sets up its own.
    ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(get_storage_path().value(), "/data/home/com.farwhist.mirevel/offline_storage.json");
  }
  {
    // A relative XDG_DATA_HOME is passed over, and the folder is then found under HOME in
    // .local/share.
    ScopedEnv xdg("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(get_storage_path().value(),
              "/home/u/.local/share/com.farwhist.mirevel/offline_storage.json");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // With neither variable there is nothing to build a path from. The lookup is given as an
    // argument here, so the result rests on testing::data_dir_from_env and not on the default one.
    EXPECT_EQ(get_storage_path(testing::data_dir_from_env).error(),
              "Failed to get app data dir: unknown path");
  }
}

}  // namespace
}  // namespace offline
