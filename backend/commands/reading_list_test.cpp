/*
 * Runs the three reading-list commands against a test database. A test seeds documents or adds
 * entries through the command, calls the command under test, and compares the answer as raw text
 * or as parsed JSON. Raw text is used where digits, nulls and member order matter, parsed JSON
 * where only some members do. The expected lists and counts hold only if the test starts with no
 * reading-list entries of its own users. Since the list is ordered by the stored change time, the
 * tests that check order give their entries falling times.
 */
#include "backend/commands/reading_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"
#include "tests/db/test_db.hpp"

namespace {

using commands::testing::ScopedEnv;
using testdb::date;
using testdb::json;
using testdb::oid;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each id is 24 hex digits, the text of a 12-byte ObjectId. kOther owns entries that must stay out
// of kUser's answers, and kGone must not be seeded as a novel, because the tests use it for an
// entry whose novel no longer exists.
constexpr const char* kUser = "65a1b2c3d4e5f60718293a01";
constexpr const char* kOther = "65a1b2c3d4e5f60718293a02";
constexpr const char* kNovelA = "65a1b2c3d4e5f60718293aa1";
constexpr const char* kNovelB = "65a1b2c3d4e5f60718293aa2";
constexpr const char* kGone = "65a1b2c3d4e5f60718293aa9";

using commands::testing::answer_text;
// An answer's JSON, to look into its structure; its digits are checked on the text.
template <class T>
nlohmann::ordered_json parsed(const common::Expected<T>& a) {
  // The answer must hold a value, so callers assert success first. The ordered JSON type keeps
  // members in the order of the text, which the key-order check on an added entry depends on.
  return nlohmann::ordered_json::parse(a.value().text);
}

// Adds to the database fixture the two novels that several tests share and a direct count of the
// stored entries, so that a command's effect can be checked without going through another command.
class ReadingList : public testdb::DbTest {
 protected:
  // Novel B has neither coverUrl nor author. The two come out differently in a list: the missing
  // cover is null, while the missing author is an empty text.
  void seed_novels() {
    seed({.novels = {json(R"({"_id":)" + oid(kNovelA) +
                          R"(,"title":"A","type":"novel","coverUrl":"a.png","author":"Ann"})"),
                     json(R"({"_id":)" + oid(kNovelB) + R"(,"title":"B","type":"novel"})")}});
  }
  // Counts straight in the collection; the default filter {} matches every entry, whoever owns it.
  std::int64_t count(const std::string& filter = "{}") {
    return collection("reading_lists").count(json(filter));
  }
};

// The seeded order differs from the expected one: the entry changed at 3000 comes before the one
// changed at 2000, and the entry with no updatedAt comes last. The fourth entry belongs to kOther
// and must not appear.
TEST_F(ReadingList, JoinedWithNovelsNewestChangeFirst) {
  seed_novels();
  seed({.reading_lists = {
            json(R"({"_id":)" + oid("65a1b2c3d4e5f60718293b01") + R"(,"user_id":)" + oid(kUser) +
                 R"(,"novel_id":)" + oid(kNovelA) +
                 R"(,"status":"reading","rating":4.5,"addedAt":)" + date(1704067200007) +
                 R"(,"updatedAt":)" + date(2000) + "}"),
            json(R"({"_id":)" + oid("65a1b2c3d4e5f60718293b02") + R"(,"user_id":)" + oid(kUser) +
                 R"(,"novel_id":)" + oid(kNovelB) + R"(,"updatedAt":)" + date(3000) + "}"),
            json(R"({"_id":)" + oid("65a1b2c3d4e5f60718293b03") + R"(,"user_id":)" + oid(kUser) +
                 R"(,"novel_id":)" + oid(kGone) + R"(,"status":"done"})"),
            json(R"({"_id":)" + oid("65a1b2c3d4e5f60718293b04") + R"(,"user_id":)" + oid(kOther) +
                 R"(,"novel_id":)" + oid(kNovelA) + "}"),
        }});
  // The whole text is compared, so member order and nulls count too. A missing status becomes "",
  // a missing rating or addedAt null. For the novel that is gone all three novel members are null,
  // author included, which tells it apart from novel B with its empty author. The time
  // 1704067200007 is 7 ms past midnight on 2024-01-01, and its hour is written as "0", without
  // padding.
  EXPECT_EQ(
      answer_text(commands::get_user_reading_list(uri(), kUser)),
      std::string("[") + R"({"_id":"65a1b2c3d4e5f60718293b02","user_id":")" + kUser +
          R"(","novel_id":")" + kNovelB +
          R"(","status":"","rating":null,"addedAt":null,"novel_title":"B","novel_cover":null,"novel_author":""},)"
          R"({"_id":"65a1b2c3d4e5f60718293b01","user_id":")" +
          kUser + R"(","novel_id":")" + kNovelA +
          R"(","status":"reading","rating":4.5,"addedAt":"2024-01-01 0:00:00.007 +00:00:00","novel_title":"A",)"
          R"("novel_cover":"a.png","novel_author":"Ann"},)"
          R"({"_id":"65a1b2c3d4e5f60718293b03","user_id":")" +
          kUser + R"(","novel_id":")" + kGone +
          R"(","status":"done","rating":null,"addedAt":null,"novel_title":null,"novel_cover":null,"novel_author":null}])");
  // A well-formed id that owns no entries gives an empty list, not an error.
  EXPECT_EQ(answer_text(commands::get_user_reading_list(uri(), "65a1b2c3d4e5f60718293a0f")), "[]");
}

// Both answers write the stored rating through the one rating writer, digit for digit: the
// shortest round-trip digits, plain from 1e-5 to below 1e16 with ".0" on whole numbers,
// exponent form outside, null for none.
TEST_F(ReadingList, RatingsKeepTheirDigitsInBothAnswers) {
  struct Case {
    const char* stored;  // the extended-JSON value seeded under "rating"
    const char* text;    // what both answers carry after "rating":
  };
  // The cases sit on both sides of each switch of form: 0.00001 stays plain while
  // 9.999999999999999e-6 takes an exponent, and 9999999999999998.0 stays plain while its next
  // double, 1e16, does not. A stored integer 4 reads like the double 4.0. 9223372036854775808 is 2
  // to the 63rd, and shortens to 9.223372036854776e18 because those digits already identify the
  // double.
  const Case cases[] = {
      {R"({"$numberDouble":"4.5"})", "4.5"},
      {R"({"$numberDouble":"4.0"})", "4.0"},
      {R"({"$numberInt":"4"})", "4.0"},
      {R"({"$numberDouble":"0.0"})", "0.0"},
      {R"({"$numberDouble":"0.1"})", "0.1"},
      {R"({"$numberDouble":"0.30000000000000004"})", "0.30000000000000004"},
      {R"({"$numberDouble":"0.00001"})", "0.00001"},
      {R"({"$numberDouble":"9.999999999999999e-6"})", "9.999999999999999e-6"},
      {R"({"$numberDouble":"2.5e-7"})", "2.5e-7"},
      {R"({"$numberDouble":"5e-324"})", "5e-324"},
      {R"({"$numberDouble":"9999999999999998.0"})", "9999999999999998.0"},
      {R"({"$numberDouble":"1e16"})", "1e16"},
      {R"({"$numberDouble":"9007199254740994"})", "9007199254740994.0"},
      {R"({"$numberDouble":"9223372036854775808"})", "9.223372036854776e18"},
      {R"({"$numberDouble":"1e23"})", "1e23"},
      {R"({"$numberDouble":"-1.25e300"})", "-1.25e300"},
      {R"({"$numberDouble":"-2.5"})", "-2.5"},
      {"null", "null"},
  };
  // Twenty fixed digits plus the index as four hex digits make a 24-digit id, and the 25th char
  // holds the terminating zero. Index 17 ends in "0011".
  const auto novel_of = [](std::size_t i) {
    char hex[25];
    std::snprintf(hex, sizeof hex, "65a1b2c3d4e5f607182a%04zx", i);
    return std::string(hex);
  };
  // The change times fall by one millisecond per case, 100000 for the first and 99999 for the
  // second, so no two entries tie and the order is fixed.
  std::vector<testdb::Bson> entries;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Newest first: the table's order is the list's.
    entries.push_back(json(R"({"user_id":)" + oid(kUser) + R"(,"novel_id":)" + oid(novel_of(i)) +
                           R"(,"status":"s)" + std::to_string(i) + R"(","rating":)" +
                           cases[i].stored + R"(,"updatedAt":)" + date(100000 - i) + "}"));
  }
  seed({.reading_lists = entries});

  auto list = commands::get_user_reading_list(uri(), kUser);
  ASSERT_TRUE(list) << list.error();
  // A copy, because the loop below cuts off the front of it case by case.
  std::string listed = list->text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    // The status "s" plus index ties the rating to its own entry. No novels are seeded here, so
    // the novel members are null throughout.
    const std::string want =
        R"("novel_id":")" + novel_of(i) + R"(","status":"s)" + std::to_string(i) +
        R"(","rating":)" + cases[i].text +
        R"(,"addedAt":null,"novel_title":null,"novel_cover":null,"novel_author":null})";
    // Searching only in what is left after the previous match also proves the order: an entry
    // listed too early would have been cut off already.
    const auto at = listed.find(want);
    ASSERT_NE(at, std::string::npos) << listed;
    listed.erase(0, at + want.size());  // the next case comes after this one

    // The entry exists, so this takes the update path: the status changes and the stored rating
    // must come back untouched. The list text was fetched before the loop, so these updates cannot
    // disturb it. The seeded entry has no progress, which reads as lastVolume 0; a freshly
    // inserted entry starts at 1.
    auto added = commands::add_to_reading_list(uri(), kUser, novel_of(i), "again");
    ASSERT_TRUE(added) << added.error();
    EXPECT_THAT(added->text,
                HasSubstr(R"(,"status":"again","rating":)" + std::string(cases[i].text) +
                          R"(,"progress":{"lastChapter":0,"lastVolume":0,"lastReadAt":null},)"));
  }
}

// The two kinds of bad document are treated differently. A novel without its type only costs the
// entry its novel fields, whereas an entry without novel_id makes the whole list fail, even though
// the first entry is still readable.
TEST_F(ReadingList, UnreadableNovelIsDroppedUnreadableEntryFails) {
  seed({.novels = {json(R"({"_id":)" + oid(kNovelA) + R"(,"title":"no type"})")},
        .reading_lists = {
            json(R"({"user_id":)" + oid(kUser) + R"(,"novel_id":)" + oid(kNovelA) + "}")}});
  auto r = commands::get_user_reading_list(uri(), kUser);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(parsed(r)[0]["novel_title"].is_null());
  seed({.reading_lists = {json(R"({"user_id":)" + oid(kUser) + R"(,"status":"no novel"})")}});
  EXPECT_EQ(answer_text(commands::get_user_reading_list(uri(), kUser)),
            "error: missing field `novel_id`");
}

// Each entry is joined with its own novel only, whatever the other entries' novels are:
// repeated novels, a novel that is gone, one whose document cannot be read (a field of the wrong
// kind), and one stored under the text of the id rather than the ObjectId.
TEST_F(ReadingList, EveryEntryKeepsItsOwnNovelsFields) {
  // The first id gets a novel whose chapters is a text, so that document fails to read. The second
  // is stored as a plain string _id, which a lookup by ObjectId does not match even though the
  // digits are the same.
  constexpr const char* kBadKind = "65a1b2c3d4e5f60718293aa3";
  constexpr const char* kTextId = "65a1b2c3d4e5f60718293aa4";
  seed_novels();
  seed({.novels = {json(R"({"_id":)" + oid(kBadKind) +
                        R"(,"title":"bad","type":"novel","chapters":"many"})"),
                   json(R"({"_id":")" + std::string(kTextId) +
                        R"(","title":"text id","type":"novel"})")}});
  // The three possible endings of an entry: novel found with all fields, novel found without cover
  // and author, and no usable novel.
  constexpr const char* kA = R"("novel_title":"A","novel_cover":"a.png","novel_author":"Ann")";
  constexpr const char* kB = R"("novel_title":"B","novel_cover":null,"novel_author":"")";
  constexpr const char* kNone = R"("novel_title":null,"novel_cover":null,"novel_author":null)";
  struct Row {
    const char* novel;
    const char* joined;  // the answer's last three members for this entry
  };
  // Hits and misses alternate and repeat, so a join that paired entries with novels by position,
  // or carried over the fields of the entry before, would give a wrong row. Novel A appears three
  // times and must be filled in each time.
  const Row rows[] = {
      // in list order, newest change first
      {kNovelA, kA}, {kBadKind, kNone}, {kNovelA, kA},    {kGone, kNone}, {kTextId, kNone},
      {kNovelB, kB}, {kBadKind, kNone}, {kTextId, kNone}, {kNovelA, kA},
  };
  std::vector<testdb::Bson> entries;
  std::string want = "[";
  // Builds the stored entry and its expected text in the same pass. The falling times make row i
  // the i-th item of the answer, so both can be appended in table order.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    char id[25];
    std::snprintf(id, sizeof id, "65a1b2c3d4e5f607182b%04zx", i);
    entries.push_back(json(R"({"_id":)" + oid(id) + R"(,"user_id":)" + oid(kUser) +
                           R"(,"novel_id":)" + oid(rows[i].novel) + R"(,"updatedAt":)" +
                           date(50000 - i) + "}"));
    if (i > 0) want += ',';
    want += R"({"_id":")" + std::string(id) + R"(","user_id":")" + kUser + R"(","novel_id":")" +
            rows[i].novel + R"(","status":"","rating":null,"addedAt":null,)" + rows[i].joined + "}";
  }
  want += ']';
  seed({.reading_lists = entries});
  EXPECT_EQ(answer_text(commands::get_user_reading_list(uri(), kUser)), want);
}

// More distinct novels than one lookup query takes: every entry keeps its place and its own
// novel's fields, whichever query found it.
TEST_F(ReadingList, ListLongerThanOneLookupQuery) {
  // With a chunk of 1000 this gives 1001 distinct novels, the smallest number that one query
  // cannot take.
  const std::size_t n = commands::kReadingListLookupChunk + 1;
  const auto novel_of = [](std::size_t i) {
    char hex[25];
    std::snprintf(hex, sizeof hex, "65a1b2c3d4e5f607182c%04zx", i);
    return std::string(hex);
  };
  // The first and the last id, and some between, have a novel; the list runs in another order.
  const auto has_novel = [n](std::size_t i) { return i % 250 == 0 || i == n - 1; };
  std::vector<testdb::Bson> novels, entries;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < n; ++i) {
    if (has_novel(i)) {
      novels.push_back(json(R"({"_id":)" + oid(novel_of(i)) + R"(,"title":"T)" + std::to_string(i) +
                            R"(","type":"novel"})"));
    }
    // The factor shares no divisor with n unless n is a multiple of 7919, so each index comes up
    // exactly once. For n = 1001 the order starts 0, 912, 823, so neighbours in the list are far
    // apart in id order.
    const std::size_t at = (i * 7919) % n;  // a scattered order: 7919 is prime
    order.push_back(at);
    // Falling times again make the i-th entry seeded the i-th one listed, which is what order[i]
    // is compared with below.
    entries.push_back(json(R"({"user_id":)" + oid(kUser) + R"(,"novel_id":)" + oid(novel_of(at)) +
                           R"(,"updatedAt":)" + date(1000000 - i) + "}"));
  }
  seed({.novels = novels, .reading_lists = entries});

  auto list = commands::get_user_reading_list(uri(), kUser);
  ASSERT_TRUE(list) << list.error();
  const auto items = parsed(list);
  ASSERT_EQ(items.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]["novel_id"], novel_of(order[i]));
    // The title carries the index, so a novel joined to the wrong entry shows up as a wrong number
    // and not just as a missing title.
    if (has_novel(order[i]))
      EXPECT_EQ(items[i]["novel_title"], "T" + std::to_string(order[i]));
    else
      EXPECT_TRUE(items[i]["novel_title"].is_null());
  }
}

// Covers the order of the checks as well as their messages: the connection string is judged before
// the user id.
TEST_F(ReadingList, ListArgumentsAndConnection) {
  EXPECT_EQ(answer_text(commands::get_user_reading_list(uri(), "x")),
            "error: Invalid user ID: provided hex string representation must be exactly 12 bytes, "
            "instead got: \"x\", "
            "length 1");
  // Both arguments are bad here, and the connection error is the one answered.
  EXPECT_THAT(answer_text(commands::get_user_reading_list(" ", "x")),
              StartsWith("error: MongoDB connection error: "));
  // An unreachable server is noticed only when the query runs, hence the fetch message and not the
  // connection one.
  EXPECT_THAT(
      answer_text(commands::get_user_reading_list(commands::testing::unreachable_uri(), kUser)),
      StartsWith("error: Failed to fetch reading list: "));
  // For the list, an empty connection string falls back to the default from the environment, here
  // pointed at the test database. Adding and removing have no such fallback.
  ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
  EXPECT_EQ(answer_text(commands::get_user_reading_list("", kUser)), "[]");
}

// Follows one entry through insert, listing and update, to show that a second add for the same
// user and novel changes the stored entry instead of making another.
TEST_F(ReadingList, AddInsertsThenUpdatesTheSameEntry) {
  seed_novels();
  // The clock is read on both sides of the call, so the stored times can be checked by range:
  // before <= addedAt <= updatedAt <= after.
  const auto before = commands::db::now_millis();
  auto added = commands::add_to_reading_list(uri(), kUser, kNovelA, "planned");
  ASSERT_TRUE(added) << added.error();
  const auto after = commands::db::now_millis();
  const auto e = parsed(added);
  // Unlike the list, which gives ids as plain hex, this answer writes them as extended JSON,
  // wrapped in "$oid".
  EXPECT_EQ(e["user_id"]["$oid"], kUser);
  EXPECT_EQ(e["novel_id"]["$oid"], kNovelA);
  EXPECT_EQ(e["status"], "planned");
  EXPECT_TRUE(e["rating"].is_null());
  EXPECT_EQ(e["progress"].dump(), R"({"lastChapter":0,"lastVolume":1,"lastReadAt":null})");
  EXPECT_EQ(e["notes"], "");
  EXPECT_EQ(e["customLists"].dump(), "[]");
  // Date-times are extended JSON too, with the milliseconds as a text under "$numberLong", so they
  // need converting before they can be compared as numbers.
  const auto added_at = std::stoll(e["addedAt"]["$date"]["$numberLong"].get<std::string>());
  const auto updated_at = std::stoll(e["updatedAt"]["$date"]["$numberLong"].get<std::string>());
  EXPECT_GE(added_at, before);
  EXPECT_LE(updated_at, after);
  EXPECT_LE(added_at, updated_at);
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("_id", "user_id", "novel_id", "status", "rating", "progress",
                                "notes", "customLists", "addedAt", "updatedAt"));
  EXPECT_EQ(count(), 1);

  // A second entry for another novel, then the first moves to the front when its status changes.
  ASSERT_TRUE(commands::add_to_reading_list(uri(), kUser, kNovelB, "reading"));
  auto list = commands::get_user_reading_list(uri(), kUser);
  ASSERT_TRUE(list);
  EXPECT_EQ(parsed(list)[0]["novel_id"], kNovelB);

  // An empty status is accepted and stored like any other; it does not mean "leave unchanged".
  auto updated = commands::add_to_reading_list(uri(), kUser, kNovelA, "");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(parsed(updated)["_id"], e["_id"]);
  EXPECT_EQ(parsed(updated)["status"], "");
  EXPECT_EQ(parsed(updated)["updatedAt"], e["updatedAt"]);  // the value read before the update
  EXPECT_EQ(count(), 2);
  // Novel A now leads the list, which shows that the stored change time did move, although the
  // answer above still carried the old one.
  list = commands::get_user_reading_list(uri(), kUser);
  ASSERT_TRUE(list);
  EXPECT_EQ(parsed(list)[0]["novel_id"], kNovelA);
  EXPECT_EQ(parsed(list)[0]["status"], "");
}

// Each call fails at a different step, and the counts afterwards show that none of them wrote or
// deleted anything.
TEST_F(ReadingList, AddAndRemoveErrorsChangeNothing) {
  EXPECT_THAT(answer_text(commands::add_to_reading_list("", kUser, kNovelA, "x")),
              StartsWith("error: MongoDB connection error: "));
  {
    // No fallback, even with a default configured.
    ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
    EXPECT_THAT(answer_text(commands::remove_from_reading_list("", kUser, kNovelA)),
                StartsWith("error: MongoDB connection error: "));
  }
  // Both ids are bad, and the answer names the user id because it is checked first.
  EXPECT_THAT(answer_text(commands::add_to_reading_list(uri(), "bad", "bad", "x")),
              StartsWith("error: Invalid user ID: "));
  // Novel A's id with its last digit cut off: 23 digits instead of 24.
  EXPECT_EQ(
      answer_text(commands::add_to_reading_list(uri(), kUser, "65a1b2c3d4e5f60718293aa", "x")),
      "error: Invalid novel ID: provided hex string representation must be exactly 12 bytes, "
      "instead got: "
      "\"65a1b2c3d4e5f60718293aa\", length 23");
  // Adding first looks for an existing entry, so that is the step an unreachable server fails at.
  EXPECT_THAT(answer_text(commands::add_to_reading_list(commands::testing::unreachable_uri(), kUser,
                                                        kNovelA, "x")),
              StartsWith("error: Failed to check existing: "));
  EXPECT_EQ(count(), 0);
  // Puts one real entry in place for the failing removals below to leave alone.
  ASSERT_TRUE(commands::add_to_reading_list(uri(), kUser, kNovelA, "x"));
  EXPECT_THAT(
      answer_text(commands::remove_from_reading_list(uri(), kUser, "65a1b2c3d4e5f60718293aa")),
      StartsWith("error: Invalid novel ID: "));
  EXPECT_THAT(answer_text(commands::remove_from_reading_list(commands::testing::unreachable_uri(),
                                                             kUser, kNovelA)),
              StartsWith("error: Failed to delete: "));
  EXPECT_EQ(count(), 1);
}

// Both users hold the same novel, so a removal that ignored the user would take two entries.
// Removing an entry that is not there, or no longer there, answers false and is not an error.
TEST_F(ReadingList, RemoveAnswersWhetherItDeleted) {
  ASSERT_TRUE(commands::add_to_reading_list(uri(), kUser, kNovelA, "x"));
  ASSERT_TRUE(commands::add_to_reading_list(uri(), kOther, kNovelA, "x"));
  EXPECT_EQ(answer_text(commands::remove_from_reading_list(uri(), kUser, kNovelB)), "false");
  EXPECT_EQ(answer_text(commands::remove_from_reading_list(uri(), kUser, kNovelA)), "true");
  EXPECT_EQ(answer_text(commands::remove_from_reading_list(uri(), kUser, kNovelA)), "false");
  EXPECT_EQ(count(), 1);
  // The one entry left is checked by owner, since the count alone would not tell whose was
  // deleted.
  EXPECT_EQ(count(std::string(R"({"user_id":)") + oid(kOther) + "}"), 1);
}

}  // namespace
