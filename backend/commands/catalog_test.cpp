/*
 * Checks the JSON form of the answer records, then runs the catalogue commands against a test
 * database. The database tests seed documents written as JSON, call a command with the fixture's
 * uri(), and compare the returned records or answer_text, which gives the answer's JSON or "error:
 * " and the message. Many expected texts are spelled out whole, so a changed key order, default
 * value or error wording fails a test.
 */
#include "backend/commands/catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"
#include "common/json_write.hpp"
#include "tests/db/test_db.hpp"

namespace {

using commands::testing::ScopedEnv;
using testdb::json;
using testdb::oid;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The two identifiers differ only in the last digit. The Chapters fixture gives the first to a
// text title and the second to a manga title.
constexpr const char* kNovel = "65a1b2c3d4e5f60718293a4b";
constexpr const char* kManga = "65a1b2c3d4e5f60718293a4c";

// A distinct 24-digit id from a number.
std::string id_of(int n) {
  // Room for 24 digits and the terminating null. The number is written in hexadecimal with leading
  // zeros, so 10 becomes 23 zeros and an "a".
  char buf[25];
  std::snprintf(buf, sizeof buf, "%024x", n);
  return buf;
}

using commands::testing::answer_text;

// Fills a stored record in memory, without a database, so both the projection and the JSON writer
// are under test.
TEST(NovelResponse, WritesEveryKeyInOrder) {
  models::Novel n;
  // Given in upper case and expected in lower case, the form in which the page gets identifiers.
  n.id = *models::ObjectId::from_hex("65A1B2C3D4E5F60718293A4B");
  n.title = "\"Ночь\" \\ 1\n";
  n.type = "manga";
  n.genres = {"a", "b"};
  n.views = -5;
  n.chapters = 3;
  n.rating = 4.5;
  n.description = std::string("bell\x07\b\f\r\t\x1f\x7f/", 12);
  EXPECT_EQ(
      common::json::write(commands::NovelResponse::from(n)).dump(),
      R"({"_id":"65a1b2c3d4e5f60718293a4b","title":"\"Ночь\" \\ 1\n","type":"manga","alt":"","coverUrl":"",)"
      R"("description":"bell\u0007\b\f\r\t\u001f)"
      "\x7f"
      R"(/","author":"","artist":"","status":"","releaseYear":null,"genres":["a","b"],)"
      R"("tags":[],"views":-5,"chapters":3,"rating":4.5})");
  // JSON has no form for NaN or infinity, so a rating that is either has to come out as null.
  n.rating = std::numeric_limits<double>::quiet_NaN();
  n.release_year = "2021";
  auto j = common::json::write(commands::NovelResponse::from(n));
  EXPECT_TRUE(j["rating"].is_null());
  EXPECT_EQ(j["releaseYear"], "2021");
  n.rating = -std::numeric_limits<double>::infinity();
  EXPECT_TRUE(common::json::write(commands::NovelResponse::from(n))["rating"].is_null());
}

// These records use "id" and "is_paid" as keys where a title uses "_id" and "coverUrl", so each
// record's spelling is pinned separately.
TEST(ChapterRecords, Serialize) {
  commands::ChapterInfo info{.id = "x",
                             .chapter = "2.5",
                             .volume = 1,
                             .title = "T",
                             .is_paid = true,
                             .is_pending = false,
                             .views = 9};
  EXPECT_EQ(
      common::json::write(info).dump(),
      R"({"id":"x","chapter":"2.5","volume":1,"title":"T","is_paid":true,"is_pending":false,"views":9})");
  commands::ChapterContent content{
      .title = "T", .content = "", .pages = {"p1", "p2"}, .is_paid = false, .price = 0};
  EXPECT_EQ(common::json::write(content).dump(),
            R"({"title":"T","content":"","pages":["p1","p2"],"is_paid":false,"price":0})");
}

class Catalog : public testdb::DbTest {};

// Title i has i * 10 - 200 views, from -200 for N0 to 1290 for N149. With 151 titles and a limit
// of 100, the answer runs from N149 down to N50, which has 300.
TEST_F(Catalog, OnlineNovelsAreTheHundredMostViewed) {
  testdb::Seed s;
  for (int i = 0; i < 150; ++i)
    s.novels.push_back(json(R"({"_id":)" + oid(id_of(i + 1)) + R"(,"title":"N)" +
                            std::to_string(i) + R"(","type":"novel","views":{"$numberLong":")" +
                            std::to_string(i * 10 - 200) + R"("}})"));
  // Without views: sorted below every number, answered with 0.
  s.novels.push_back(
      json(R"({"_id":)" + oid(id_of(1000)) + R"(,"title":"No views","type":"novel"})"));
  seed(s);
  auto r = commands::fetch_online_novels(uri());
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 100u);
  EXPECT_EQ((*r)[0].title, "N149");
  EXPECT_EQ((*r)[0].views, 1290);
  EXPECT_EQ((*r)[99].title, "N50");
  // The comparison can be strict because no two seeded counts are equal.
  for (std::size_t i = 1; i < r->size(); ++i) EXPECT_GT((*r)[i - 1].views, (*r)[i].views);
}

// Three titles fit within the limit, so the one without views stays visible. It comes after -4
// although it is answered with 0: the database sorts by the missing field, and the 0 is filled in
// only when the record is read.
TEST_F(Catalog, MissingViewsComeAfterNegativeCounts) {
  seed({.novels = {json(R"({"title":"none","type":"novel"})"),
                   json(R"({"title":"negative","type":"novel","views":-4})"),
                   json(R"({"title":"big","type":"novel","views":7})")}});
  auto r = commands::fetch_online_novels(uri());
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> titles;
  for (const auto& n : *r) titles.push_back(n.title);
  EXPECT_THAT(titles, ElementsAre("big", "negative", "none"));
  EXPECT_EQ((*r)[2].views, 0);
}

// The status and the release year are stored as numbers here and answered as text, "3" and "2021".
// Missing fields get empty texts, empty lists or 0. The age rating and the nested ratings are not
// answered, and the rating stays 4.5 whatever the nested average says.
TEST_F(Catalog, OnlineNovelsMinimalDocumentAndStoredForms) {
  seed({.novels = {
            json(R"({"_id":)" + oid(kNovel) +
                 R"(,"title":"Only","type":"novel","status":3,"releaseYear":2021,"rating":4.5,)"
                 R"("ageRating":"16+","ratings":{"average":1.0}})")}});
  auto r = commands::fetch_online_novels(uri());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      answer_text(r),
      std::string(R"([{"_id":")") + kNovel +
          R"(","title":"Only","type":"novel","alt":"","coverUrl":"","description":"","author":"",)"
          R"("artist":"","status":"3","releaseYear":"2021","genres":[],"tags":[],"views":0,)"
          R"("chapters":0,"rating":4.5}])");
}

// Runs through an empty collection, a record that cannot be read, a malformed connection string
// and a server that cannot be reached, each with its own message.
TEST_F(Catalog, OnlineNovelsErrors) {
  EXPECT_EQ(answer_text(commands::fetch_online_novels(uri())),
            "error: No novels found in database 'Novel'");
  // The sound title has more views and is read first, so the failure comes when the list already
  // holds an entry. The answer must still be the error, not a partial list.
  seed({.novels = {json(R"({"title":"a","type":"novel","views":5})"),
                   json(R"({"title":"no type","views":3})")}});
  EXPECT_THAT(answer_text(commands::fetch_online_novels(uri())),
              StartsWith("error: Failed to read cursor: "));
  EXPECT_THAT(answer_text(commands::fetch_online_novels(uri())), HasSubstr("missing field `type`"));
  EXPECT_THAT(answer_text(commands::fetch_online_novels(" ")),
              StartsWith("error: Failed to parse URI: "));
  // Connecting does not yet contact the server, so an unreachable one shows up as a failed query.
  EXPECT_THAT(answer_text(commands::fetch_online_novels(commands::testing::unreachable_uri())),
              StartsWith("error: Failed to query database: "));
}

// The environment variable points the default at the test database. One command of each connect
// style is called, as both must honour it.
TEST_F(Catalog, EmptyConnectionStringUsesTheDefault) {
  seed({.novels = {json(R"({"_id":)" + oid(kNovel) + R"(,"title":"a","type":"novel"})")}});
  ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
  EXPECT_EQ(commands::fetch_online_novels("")->size(), 1u);
  EXPECT_EQ(commands::get_novel_by_id("", kNovel)->title, "a");
}

// The second title has a number as its type: it is found by its identifier but cannot be read,
// which must not be reported as "Novel not found".
TEST_F(Catalog, NovelById) {
  seed({.novels = {
            json(R"({"_id":)" + oid(kNovel) + R"(,"title":"a","type":"novel","releaseYear":null})"),
            json(R"({"_id":)" + oid(kManga) + R"(,"title":"bad","type":7})")}});
  auto upper = commands::get_novel_by_id(uri(), "65A1B2C3D4E5F60718293A4B");
  ASSERT_TRUE(upper) << upper.error();
  EXPECT_EQ(upper->id, kNovel);
  // A stored null counts as no year, just like a missing field.
  EXPECT_FALSE(upper->release_year);
  EXPECT_EQ(answer_text(commands::get_novel_by_id(uri(), "65a1b2c3d4e5f60718293a4d")),
            "error: Novel not found");
  // One digit short of 24. The message comes from the identifier parser, and only the "Invalid
  // novel ID: " prefix is the command's own.
  EXPECT_EQ(answer_text(commands::get_novel_by_id(uri(), "65a1b2c3d4e5f60718293a4")),
            "error: Invalid novel ID: provided hex string representation must be exactly 12 bytes, "
            "instead got: "
            "\"65a1b2c3d4e5f60718293a4\", length 23");
  EXPECT_THAT(answer_text(commands::get_novel_by_id(uri(), kManga)),
              StartsWith("error: Failed to fetch novel: "));
  // The connection is reported before the identifier, with no prefix.
  EXPECT_EQ(answer_text(commands::get_novel_by_id(" ", "bad")),
            "error: Invalid URI Schema, expecting 'mongodb://' or 'mongodb+srv://'");
}

// Tests add chapters with further seed calls after seed_titles, so each call has to add to what is
// already stored.
class Chapters : public testdb::DbTest {
 protected:
  // The type of the second title can be varied, to check spellings that come close to the manga
  // marker.
  void seed_titles(const std::string& manga_type = "manga") {
    seed({.novels = {json(R"({"_id":)" + oid(kNovel) + R"(,"title":"text","type":"novel"})"),
                     json(R"({"_id":)" + oid(kManga) + R"(,"title":"pictures","type":")" +
                          manga_type + R"("})")}});
  }
};

// Seeded out of order and with mixed number types, so the answer's order can only come from the
// sort: 1, 2.5, 3, then the text "Epilogue". The chapter of "other" is numbered 0 and would come
// first if the filter let it through.
TEST_F(Chapters, TextChaptersInNumberOrder) {
  seed_titles();
  // The title's identifier is plain text in this collection, unlike the ObjectId in the manga
  // chapters.
  const std::string nid = std::string(R"("novel_id":")") + kNovel + R"(")";
  seed({.chapters = {
            json(R"({"_id":)" + oid(id_of(3)) + "," + nid +
                 R"(,"chapter":"Epilogue","title":"E","content":"c"})"),
            json(R"({"_id":)" + oid(id_of(2)) + "," + nid +
                 R"(,"chapter":2.5,"title":"B","content":"c","volume":2,)"
                 R"("views":{"$numberLong":"12"},"isPaid":true,"isPending":true,"price":5})"),
            json(R"({"_id":)" + oid(id_of(1)) + "," + nid +
                 R"(,"chapter":1,"title":"A","content":"c"})"),
            json(R"({"_id":)" + oid(id_of(4)) + "," + nid +
                 R"(,"chapter":3.0,"title":"C","content":"c"})"),
            json(R"({"_id":)" + oid(id_of(9)) +
                 R"(,"novel_id":"other","chapter":0,"title":"X","content":"c"})"),
        }});
  // Only chapter 2.5 is stored with a volume, views and flags. The others show the defaults, 0 and
  // false.
  EXPECT_EQ(
      answer_text(commands::fetch_novel_chapters(uri(), kNovel)),
      "["
      R"({"id":")" +
          id_of(1) +
          R"(","chapter":"1","volume":0,"title":"A","is_paid":false,"is_pending":false,"views":0},)"
          R"({"id":")" +
          id_of(2) +
          R"(","chapter":"2.5","volume":2,"title":"B","is_paid":true,"is_pending":true,"views":12},)"
          R"({"id":")" +
          id_of(4) +
          R"(","chapter":"3","volume":0,"title":"C","is_paid":false,"is_pending":false,"views":0},)"
          R"({"id":")" +
          id_of(3) +
          R"(","chapter":"Epilogue","volume":0,"title":"E","is_paid":false,"is_pending":false,"views":0}])");
  // Text chapters match the id as text: upper case finds the title but no chapter.
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), "65A1B2C3D4E5F60718293A4B")),
            "error: No chapters found for novel ID: 65A1B2C3D4E5F60718293A4B");
}

// Chapter numbers are text here and compare character by character, so "10" comes before "2". The
// title is asked for in upper case and still finds its chapters, because they are matched by
// ObjectId.
TEST_F(Chapters, MangaChaptersByObjectIdSortedAsText) {
  seed_titles();
  const std::string nid = std::string(R"("novel_id":)") + oid(kManga);
  seed({.manga_chapters = {
            json(R"({"_id":)" + oid(id_of(1)) + "," + nid +
                 R"(,"chapter":"2","title":"two","pages":["a"]})"),
            json(R"({"_id":)" + oid(id_of(2)) + "," + nid + R"(,"chapter":"10","pages":[]})"),
            json(R"({"_id":)" + oid(id_of(3)) + "," + nid +
                 R"(,"chapter":"1","title":"one","pages":["x","y"]})"),
        }});
  std::vector<std::string> order;
  auto r = commands::fetch_novel_chapters(uri(), "65A1B2C3D4E5F60718293A4C");
  ASSERT_TRUE(r) << r.error();
  for (const auto& c : *r) order.push_back(c.chapter);
  EXPECT_THAT(order, ElementsAre("1", "10", "2"));
  // This is chapter "10", stored without a title. A manga chapter may lack one and gets an empty
  // text, while a text chapter without a title is an error.
  EXPECT_EQ((*r)[1].title, "");
}

// Each type here is close to "manga" but not equal to it, so the title is treated as a text one
// and its chapter in manga_chapters is not found.
TEST_F(Chapters, MangaMarkerIsExact) {
  for (const char* type : {"Manga", "manga ", "манга"}) {
    // The same title identifiers are seeded in each round and would clash with those of the round
    // before.
    testdb::reset(client());
    seed_titles(type);
    seed({.manga_chapters = {
              json(R"({"novel_id":)" + oid(kManga) + R"(,"chapter":"1","pages":[]})")}});
    EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), kManga)),
              std::string("error: No chapters found for novel ID: ") + kManga)
        << type;
  }
  // A manga title whose chapters sit in the text collection has none.
  testdb::reset(client());
  seed_titles();
  seed({.chapters = {json(std::string(R"({"novel_id":")") + kManga +
                          R"(","chapter":1,"title":"t","content":"c"})")}});
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), kManga)),
            std::string("error: No chapters found for novel ID: ") + kManga);
}

// Apart from "Novel not found" and "No chapters found", the messages appear without a prefix from
// the command.
TEST_F(Chapters, ListErrors) {
  seed_titles();
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), "65a1b2c3d4e5f60718293a4f")),
            "error: Novel not found: 65a1b2c3d4e5f60718293a4f");
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), "65a1b2c3d4e5f60718293a4")),
            "error: provided hex string representation must be exactly 12 bytes, instead got: "
            "\"65a1b2c3d4e5f60718293a4\", length 23");
  // The text chapter lacks its title and the manga chapter its pages. The missing pages fail the
  // list even though a list entry carries none, because the whole stored record is read before it
  // is projected.
  seed({.chapters = {json(std::string(R"({"novel_id":")") + kNovel +
                          R"(","chapter":1,"content":"c"})")},
        .manga_chapters = {json(R"({"novel_id":)" + oid(kManga) + R"(,"chapter":"1"})")}});
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), kNovel)),
            "error: missing field `title`");
  EXPECT_EQ(answer_text(commands::fetch_novel_chapters(uri(), kManga)),
            "error: missing field `pages`");
  // The client words this failure itself, so the test only makes sure that it is not taken for a
  // missing title.
  EXPECT_THAT(
      answer_text(commands::fetch_novel_chapters(commands::testing::unreachable_uri(), kNovel)),
      ::testing::Not(StartsWith("error: Novel not found")));
}

// The text chapter's novel_id is "n" and no titles are seeded: a chapter is found by its own
// identifier alone. Pages keep their stored order, with p2.png before p1.png.
TEST_F(Chapters, Content) {
  seed(
      {.chapters = {json(
           R"({"_id":)" + oid(id_of(1)) +
           R"(,"novel_id":"n","chapter":1,"title":"Глава","content":"<p>текст</p>","isPaid":true,"price":30})")},
       .manga_chapters = {json(R"({"_id":)" + oid(id_of(2)) + R"(,"novel_id":)" + oid(kManga) +
                               R"(,"chapter":"1","pages":["p2.png","p1.png"]})")}});
  EXPECT_EQ(answer_text(commands::fetch_chapter_content(uri(), id_of(1), false)),
            R"({"title":"Глава","content":"<p>текст</p>","pages":[],"is_paid":true,"price":30})");
  EXPECT_EQ(answer_text(commands::fetch_chapter_content(uri(), id_of(2), true)),
            R"({"title":"","content":"","pages":["p2.png","p1.png"],"is_paid":false,"price":0})");
  // The chapter exists, but only in the text collection, and the flag sends the search to the
  // other one.
  EXPECT_EQ(answer_text(commands::fetch_chapter_content(uri(), id_of(1), true)),
            "error: Chapter not found: " + id_of(1));
  EXPECT_EQ(answer_text(commands::fetch_chapter_content(uri(), "zz", false)),
            "error: provided hex string representation must be exactly 12 bytes, instead got: "
            "\"zz\", length 2");
}

}  // namespace

namespace {

// Six threads call at once, the odd ones for the list and the even ones for the single title, and
// each call opens its own connection.
TEST_F(Catalog, ConcurrentCallsEachUseTheirOwnClient) {
  seed(
      {.novels = {json(R"({"_id":)" + oid(kNovel) + R"(,"title":"a","type":"novel","views":1})")}});
  std::vector<std::string> answers(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element of a vector whose size no longer changes, so no
      // lock is needed. The elements are read after the threads are joined.
      answers[i] = i % 2 ? answer_text(commands::fetch_online_novels(uri()))
                         : answer_text(commands::get_novel_by_id(uri(), kNovel));
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_THAT(answers[i], ::testing::HasSubstr(R"("title":"a")")) << i;
}

}  // namespace
