/*
 * Checks how records and command arguments pass between JSON text and C++ values. Short helpers
 * fix the type for each read or write, and the tests compare the values, the compact text written
 * back or the failure message. A table of cases goes through the records by key, and round trips
 * feed a writer's text back to its reader. A failed read gives an error text in place of the
 * value, which is why an ASSERT often stands before the first use of a result.
 */
#include "ui/app/pure/records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/pure/call.hpp"

namespace {

using namespace app;

// The readers and writers as these cases name them: each is the call's reader of that answer
// type, or its writer of that argument.
auto read_novel(std::string_view t) {
  return common::json::read_text<Novel>(t);
}
auto read_novel_list(std::string_view t) {
  return common::json::read_text<std::vector<Novel>>(t);
}
auto read_user(std::string_view t) {
  return common::json::read_text<User>(t);
}
// There are two layers here: the outer result says whether the text could be read, the inner
// optional whether it held a user. The text `null` is a successful read of nothing.
auto read_optional_user(std::string_view t) {
  return common::json::read_text<std::optional<User>>(t);
}
auto read_chapter_info(std::string_view t) {
  return common::json::read_text<ChapterInfo>(t);
}
auto read_chapter_info_list(std::string_view t) {
  return common::json::read_text<std::vector<ChapterInfo>>(t);
}
auto read_chapter_content(std::string_view t) {
  return common::json::read_text<ChapterContent>(t);
}
auto read_login_response(std::string_view t) {
  return common::json::read_text<LoginResponse>(t);
}
auto read_reading_list(std::string_view t) {
  return common::json::read_text<std::vector<ReadingListItem>>(t);
}
auto read_notification_list(std::string_view t) {
  return common::json::read_text<std::vector<NotificationItem>>(t);
}
auto read_offline_novel_list(std::string_view t) {
  return common::json::read_text<std::vector<OfflineNovel>>(t);
}
auto read_book_metadata(std::string_view t) {
  return common::json::read_text<BookMetadata>(t);
}
auto read_bool(std::string_view t) {
  return common::json::read_text<bool>(t);
}
auto read_optional_text(std::string_view t) {
  return common::json::read_text<std::optional<std::string>>(t);
}
// What the local reader shows of an EPUB chapter's answer.
std::optional<std::string> read_content_member(std::string_view t) {
  // Reads the whole chapter record, then keeps one member. The error text is dropped, so a caller
  // sees that the read failed but not why.
  auto chapter = common::json::read_text<EpubChapter>(t);
  if (!chapter) return std::nullopt;
  return chapter->content;
}
// `write` builds the JSON value and `dump_compact` turns it into text with no spaces between
// tokens, so the expected strings in the tests have none either.
std::string write_novel(const Novel& n) {
  return common::json::dump_compact(common::json::write(n));
}
std::string write_user(const User& u) {
  return common::json::dump_compact(common::json::write(u));
}
std::string fetch_online_args() {
  return ArgumentsOf<cmd::fetch_online_novels>{arg::mongo_uri("")}.json();
}
std::string fetch_chapters_args(const std::string& novel_id) {
  return ArgumentsOf<cmd::fetch_novel_chapters>{arg::mongo_uri(""), arg::novel_id(novel_id)}.json();
}
std::string fetch_chapter_content_args(const std::string& chapter_id, bool is_manga) {
  return ArgumentsOf<cmd::fetch_chapter_content>{arg::mongo_uri(""), arg::chapter_id(chapter_id),
                                                 arg::is_manga(is_manga)}
      .json();
}

// Gathers several edge cases in one record: a null optional key, a filled and an empty list, the
// unknown key `extra`, and a view count of 2^53 - 1, the largest integer JavaScript counts as
// safe, which also needs more than 32 bits.
const char* kNovel =
    R"({"_id":"65a1","title":"Т","type":"manga","alt":"","coverUrl":"c","description":"d",)"
    R"("author":"a","artist":"","status":"s","releaseYear":null,"genres":["g"],"tags":[],)"
    R"("views":9007199254740991,"chapters":12,"rating":4.5,"extra":{"x":1}})";

TEST(Records, NovelReadsAndWritesBack) {
  auto r = read_novel(kNovel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->id, "65a1");
  EXPECT_FALSE(r->release_year);
  EXPECT_EQ(r->views, 9007199254740991);
  EXPECT_EQ(r->chapters, 12);
  // The text must match in full, so this fixes the key order and shows that `extra` is dropped
  // while the null `releaseYear` is still written.
  EXPECT_EQ(write_novel(*r),
            R"({"_id":"65a1","title":"Т","type":"manga","alt":"","coverUrl":"c","description":"d",)"
            R"("author":"a","artist":"","status":"s","releaseYear":null,"genres":["g"],"tags":[],)"
            R"("views":9007199254740991,"chapters":12,"rating":4.5})");
}

TEST(Records, NovelDefaultsOnlyWhenMissing) {
  auto r = read_novel(R"({"title":"t","type":"novel"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->author, "");
  EXPECT_EQ(r->chapters, 0);
  EXPECT_EQ(r->rating, 0.0);
  EXPECT_FALSE(r->id);
  // An absent optional is written as null, not left out, while a defaulted key is written with its
  // default: `_id` becomes null, `author` an empty string and `rating` 0.0.
  EXPECT_EQ(write_novel(*r),
            R"({"_id":null,"title":"t","type":"novel","alt":"","coverUrl":"","description":"",)"
            R"("author":"","artist":"","status":"","releaseYear":null,"genres":[],"tags":[],)"
            R"("views":0,"chapters":0,"rating":0.0})");
}

TEST(Records, FailuresTable) {
  // Pairs a bad text with a part of its message, so the wording around that part may change
  // without failing the test. 3000000000 is above 2147483647, the largest 32-bit signed value, and
  // 1.5 is refused, not rounded. In `not json` the `n` could begin `null`, and the `o` breaks it,
  // hence column 2.
  struct Case {
    const char* json;
    const char* error_part;
  } cases[] = {
      {R"({"type":"x"})", "missing field `title`"},
      {R"({"title":"t","type":"x","rating":null})", "invalid type: null"},
      {R"({"title":"t","type":"x","author":null})", "invalid type: null"},
      {R"({"title":"t","type":"x","chapters":3000000000})", "invalid value: integer `3000000000`"},
      {R"({"title":"t","type":"x","chapters":1.5})", "invalid type: floating point"},
      {R"({"title":1,"type":"x"})", "invalid type: integer `1`, expected a string"},
      {R"({"title":"t","type":"x","genres":["a",2]})", "invalid type: integer `2`"},
      {R"({"title":"t","type":"x","_id":5})", "invalid type"},
      {R"([1])", "invalid type: sequence, expected struct Novel"},
      {R"(not json)", "expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = read_novel(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.json << " -> " << r.error();
  }
  // One bad novel fails the whole list.
  auto list =
      read_novel_list(R"([{"title":"a","type":"x"},{"title":"b","type":"x","rating":null}])");
  EXPECT_FALSE(list);
  EXPECT_TRUE(read_novel_list("[]"));
}

TEST(Records, UserMissingOrderAndPassword) {
  auto r = read_user(R"({"username":"u","role":"r","xp":1,"level":2})");
  ASSERT_FALSE(r);
  // Both `email` and `coins` are missing. The message names the one that comes first in the
  // record, so the order of the checks is part of what is tested.
  EXPECT_EQ(r.error(), "missing field `email`");  // not `coins`
  // A null `password` is refused although the key may be left out, as the next read shows.
  EXPECT_FALSE(read_user(
      R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3,"password":null})"));
  auto u = read_user(
      R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3,"createdAt":"x"})");
  ASSERT_TRUE(u) << u.error();
  // Unlike `_id` and `avatarUrl`, which are written as null when absent, an unset `password` has
  // no key at all. The unknown `createdAt` is gone too.
  EXPECT_EQ(
      write_user(*u),
      R"({"_id":null,"username":"u","email":"e","role":"r","avatarUrl":null,"xp":1,"level":2,"coins":3})");
  u->password = "p";
  // Once set, the password is the last key, right after `coins`; the closing brace in the searched
  // text pins that.
  EXPECT_NE(write_user(*u).find(R"("coins":3,"password":"p"})"), std::string::npos);
  EXPECT_FALSE(
      read_user(R"({"username":"u","email":"e","role":"r","xp":1.5,"level":2,"coins":3})"));
}

TEST(Records, LoginResponseAndOptionals) {
  auto ok = read_login_response(
      R"({"success":true,"user":{"_id":"1","username":"u","email":"e","role":"r","avatarUrl":null,"xp":0,"level":1,"coins":0},"message":"m"})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->user);
  auto refused =
      read_login_response(R"({"success":false,"user":null,"message":"Неверный пароль"})");
  // A refused login is still a successful read: `success` being false is data, and `user` is
  // simply empty.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->user);
  // A user given as an object must be complete. The missing `email` inside it fails the whole
  // response, even though `user` itself may be absent.
  EXPECT_FALSE(read_login_response(R"({"success":true,"user":{"username":"u"},"message":"m"})"));
  // `user` may be left out, so it is the missing `message` that fails here.
  EXPECT_FALSE(read_login_response(R"({"success":true})"));

  EXPECT_FALSE(read_optional_user("null")->has_value());
  EXPECT_TRUE(*read_bool("true"));
  EXPECT_FALSE(read_bool("\"true\""));
  EXPECT_FALSE(read_optional_text("null")->has_value());
  EXPECT_EQ(*read_content_member(R"({"title":"t","content":"c"})"), "c");
  EXPECT_FALSE(read_content_member(R"({"title":"t"})"));
}

TEST(Records, OtherListsRead) {
  EXPECT_TRUE(read_chapter_info_list(
      R"([{"id":"1","chapter":"1","title":"t","volume":1,"is_paid":false,"is_pending":false,"views":3}])"));
  // Differs from the text above in one place: `chapter` is the number 1 instead of the string "1".
  // No conversion is made, though `volume` beside it does take a number.
  EXPECT_FALSE(read_chapter_info_list(
      R"([{"id":"1","chapter":1,"title":"t","volume":1,"is_paid":false,"is_pending":false,"views":3}])"));
  auto rl =
      read_reading_list(R"([{"user_id":"u","novel_id":"n","status":"reading","rating":4.5}])");
  ASSERT_TRUE(rl) << rl.error();
  EXPECT_FLOAT_EQ(*rl->at(0).rating, 4.5f);
  EXPECT_TRUE(read_notification_list(
      R"([{"userId":"u","type":"t","title":"x","message":"m","isRead":false}])"));
  auto off = read_offline_novel_list(
      R"([{"id":"1","title":"t","author":"a","format":"f","page_count":0,"tags":[],"chapters":[{"id":"c","title":"t","content":"x","chapter_number":1,"is_manga":false}]}])");
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(off->at(0).chapters.size(), 1u);
  EXPECT_FALSE(read_book_metadata(R"({"title":"t","author":"a","page_count":-1,"format":"txt"})"));
}

TEST(Records, ArgumentObjects) {
  // The C++ names are in snake case and the JSON keys in camel case, so `mongo_uri` becomes
  // `mongoUri`. Comparing whole strings also fixes the order of the keys.
  EXPECT_EQ(fetch_online_args(), R"({"mongoUri":""})");
  // The quote inside the id must come out escaped; in the expected raw string the backslash is a
  // real character.
  EXPECT_EQ(fetch_chapters_args("n\"1"), R"({"mongoUri":"","novelId":"n\"1"})");
  EXPECT_EQ(fetch_chapter_content_args("c", true),
            R"({"mongoUri":"","chapterId":"c","isManga":true})");
  EXPECT_EQ((ArgumentsOf<cmd::read_epub_chapter>{arg::path("б"), arg::chapter_index(2)}.json()),
            R"({"path":"б","chapterIndex":2})");
  EXPECT_EQ((ArgumentsOf<cmd::login>{arg::mongo_uri(""),
                                     arg::credentials({.username = "u", .password = "p"})}
                 .json()),
            R"({"mongoUri":"","credentials":{"username":"u","password":"p"}})");
}

// Each record's keys by presence: a missing required key, a null or missing optional key, a
// null defaulted key, and values of the wrong kind.
TEST(Records, PresenceRulesOfEveryRecord) {
  // Turns any result into text, empty on success and the message otherwise, so that one comparison
  // covers both outcomes.
  auto err = [](const auto& r) { return r ? std::string() : r.error(); };
  using Reader = std::function<std::string(std::string_view)>;
  // The readers return different types, so each is wrapped to give a string and can stand in one
  // table. The wrappers hold `err` by reference, and the cases hold pointers to the wrappers, so
  // all of them must live until the loop ends.
  const Reader novel = [&](std::string_view t) { return err(read_novel(t)); };
  const Reader user = [&](std::string_view t) { return err(read_user(t)); };
  const Reader chapter = [&](std::string_view t) { return err(read_chapter_info(t)); };
  const Reader content = [&](std::string_view t) { return err(read_chapter_content(t)); };
  const Reader login = [&](std::string_view t) { return err(read_login_response(t)); };
  const Reader reading = [&](std::string_view t) { return err(read_reading_list(t)); };
  const Reader notice = [&](std::string_view t) { return err(read_notification_list(t)); };
  const Reader offline = [&](std::string_view t) { return err(read_offline_novel_list(t)); };
  const Reader book = [&](std::string_view t) { return err(read_book_metadata(t)); };

  // The inside of an object without its braces, so that a case can add keys before closing it. All
  // the required user keys are present here.
  const std::string u = R"("username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3)";
  // This string and its like below leave out one required key: `views` here, then `price`,
  // `status`, `isRead`, `chapters` and `page_count`. Closing the brace at once gives the
  // missing-field case; adding the key gives a valid object.
  const std::string ch =
      R"("id":"1","chapter":"1","title":"t","volume":1,"is_paid":false,"is_pending":false)";
  const std::string cc = R"("title":"t","content":"c","pages":[],"is_paid":false)";
  const std::string rl = R"("user_id":"u","novel_id":"n")";
  const std::string nt = R"("userId":"u","type":"t","title":"x","message":"m")";
  // A whole object with its braces, unlike its neighbours, because it goes in as an element of the
  // `chapters` list.
  const std::string oc =
      R"({"id":"c","title":"t","content":"x","chapter_number":1,"is_manga":false})";
  const std::string on =
      R"("id":"1","title":"t","author":"a","format":"f","page_count":0,"tags":[])";
  const std::string bm = R"("title":"t","author":"a","format":"txt")";
  struct Case {
    const Reader* read;
    std::string text, error;  // empty: reads
  };
  // Messages must match exactly, down to numbers and columns. -2147483649 is one below the
  // smallest 32-bit signed value, and 5000000000 needs more than 32 bits. -1.0 fails for `views`
  // although it is whole, while `rating` takes the integer 4. Columns count from 1: the lone
  // surrogate is noticed at the closing quote in column 17, where a second escape would have to
  // begin, and in the last case the object ends at column 56 and the stray `x` stands at 58.
  const Case cases[] = {
      // app::Novel
      {&novel, R"({"title":"t","type":"x","_id":null,"releaseYear":null})", ""},
      {&novel, R"({"title":"t","type":"x","releaseYear":2001})",
       "invalid type: integer `2001`, expected a string"},
      {&novel, R"({"title":"t"})", "missing field `type`"},
      {&novel, R"({"title":null,"type":"x"})", "invalid type: null, expected a string"},
      {&novel, R"({"title":"t","type":"x","coverUrl":null})",
       "invalid type: null, expected a string"},
      {&novel, R"({"title":"t","type":"x","tags":null})",
       "invalid type: null, expected a sequence"},
      {&novel, R"({"title":"t","type":"x","views":null})", "invalid type: null, expected i64"},
      {&novel, R"({"title":"t","type":"x","views":-1.0})",
       "invalid type: floating point `-1.0`, expected i64"},
      {&novel, R"({"title":"t","type":"x","chapters":null})", "invalid type: null, expected i32"},
      {&novel, R"({"title":"t","type":"x","rating":null})", "invalid type: null, expected f64"},
      {&novel, R"({"title":"t","type":"x","rating":"4.5"})",
       R"(invalid type: string "4.5", expected f64)"},
      {&novel, R"({"title":"t","type":"x","rating":4})", ""},
      // a known key given twice is refused; unknown keys, repeated or not, are ignored
      {&novel, R"({"title":"a","type":"x","title":"b"})", "duplicate field `title`"},
      {&novel, R"({"title":"a","type":"x","x":1,"x":[]})", ""},
      {&novel, R"([null,"t","x"])", "invalid type: sequence, expected struct Novel"},
      // app::User
      {&user, "{" + u + R"(,"_id":null,"avatarUrl":null})", ""},
      {&user, "{" + u + R"(,"avatarUrl":1})", "invalid type: integer `1`, expected a string"},
      {&user, "{" + u + R"(,"password":"p"})", ""},
      {&user, R"({"username":"u","email":"e","role":"r","level":2,"coins":3})",
       "missing field `xp`"},
      {&user, R"({"username":"u","email":"e","role":"r","xp":null,"level":2,"coins":3})",
       "invalid type: null, expected i32"},
      {&user, R"({"username":"u","email":"e","role":"r","xp":1,"level":-2147483649,"coins":3})",
       "invalid value: integer `-2147483649`, expected i32"},
      // app::ChapterInfo: every key required
      {&chapter, "{" + ch + R"(,"views":3})", ""},
      {&chapter, "{" + ch + "}", "missing field `views`"},
      {&chapter, "{" + ch + R"(,"views":"3"})", R"(invalid type: string "3", expected i64)"},
      {&chapter,
       R"({"id":"1","chapter":"1","title":"t","volume":1,"is_paid":null,"is_pending":false,"views":3})",
       "invalid type: null, expected a boolean"},
      // app::ChapterContent
      {&content, "{" + cc + R"(,"price":0})", ""},
      {&content, "{" + cc + "}", "missing field `price`"},
      {&content, R"({"title":"t","content":"c","pages":null,"is_paid":false,"price":0})",
       "invalid type: null, expected a sequence"},
      // app::LoginResponse: `user` optional, a record only as an object
      {&login, R"({"success":false,"message":"m"})", ""},
      {&login, R"({"success":false,"user":null,"message":"m"})", ""},
      {&login, R"({"success":true,"user":[null,"u"],"message":"m"})",
       "invalid type: sequence, expected struct User"},
      {&login, R"({"success":null,"message":"m"})", "invalid type: null, expected a boolean"},
      // ReadingListItem
      {&reading, "[{" + rl + R"(,"status":"s","_id":null,"addedAt":null,"rating":null}])", ""},
      {&reading, "[{" + rl + R"(,"status":"s","rating":"4"}])",
       R"(invalid type: string "4", expected f32)"},
      {&reading, "[{" + rl + "}]", "missing field `status`"},
      {&reading, R"({"user_id":"u"})", "invalid type: map, expected a sequence"},
      // NotificationItem
      {&notice,
       "[{" + nt + R"(,"isRead":true,"createdAt":null,"novel_id":null,"chapter_number":null}])",
       ""},
      {&notice, "[{" + nt + R"(,"isRead":true,"chapter_number":5}])",
       "invalid type: integer `5`, expected a string"},
      {&notice, "[{" + nt + "}]", "missing field `isRead`"},
      // app::OfflineNovel and app::OfflineChapter
      {&offline, "[{" + on + R"(,"cover_image":null,"description":null,"chapters":[)" + oc + "]}]",
       ""},
      {&offline, "[{" + on + "}]", "missing field `chapters`"},
      {&offline,
       "[{" + on + R"(,"chapters":[{"id":"c","title":"t","content":"x","chapter_number":1}]}])",
       "missing field `is_manga`"},
      {&offline, "[{" + on + R"(,"chapters":[["c","t","x",1,false]]}])",
       "invalid type: sequence, expected struct OfflineChapter"},
      {&offline, "[{" + on + R"(,"description":5,"chapters":[]}])",
       "invalid type: integer `5`, expected a string"},
      // app::BookMetadata: an unsigned 64-bit page count
      {&book, "{" + bm + R"(,"id":null,"cover_image":null,"page_count":5000000000})", ""},
      {&book, "{" + bm + R"(,"page_count":-1})", "invalid value: integer `-1`, expected u64"},
      {&book, "{" + bm + "}", "missing field `page_count`"},
      // text that is not JSON
      {&book, "", "EOF while parsing a value at line 1 column 0"},
      {&book, R"({"title":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {&book, std::string(200, '[') + std::string(200, ']'),
       "recursion limit exceeded at line 1 column 129"},
      {&book, "{" + bm + R"(,"page_count":1} x)", "trailing characters at line 1 column 58"},
  };
  // A mismatch does not stop the loop, so one run reports each failing case with its text.
  for (const auto& c : cases) EXPECT_EQ((*c.read)(c.text), c.error) << c.text;
}

TEST(Records, WrittenRecordsReadBack) {
  // The fields set here differ from their defaults, so one lost on the way would show in the
  // comparison.
  Novel n;
  n.id = "i";
  n.title = "t";
  n.type = "manga";
  n.release_year = "2001";
  n.genres = {"a", "b"};
  n.views = -5;
  n.chapters = 7;
  n.rating = 3.25;
  auto back = read_novel(write_novel(n));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_novel(*back), write_novel(n));
  EXPECT_EQ(*back->release_year, "2001");
  EXPECT_EQ(back->rating, 3.25);

  // A rating that is not finite is written as null, which the reader then refuses.
  n.rating = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(write_novel(n).find(R"("rating":null)"), std::string::npos);
  EXPECT_EQ(read_novel(write_novel(n)).error(), "invalid type: null, expected f64");

  User u;
  u.username = "u";
  u.avatar_url = "a";
  // Set so that the round trip covers the key that is written only when it has a value.
  u.password = "p";
  auto user = read_user(write_user(u));
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(write_user(*user), write_user(u));
}

TEST(Records, WritersReplaceInvalidUtf8) {
  // Text from the page may hold lone surrogates, which reach us as invalid UTF-8.
  Novel n;
  // The three bytes are the surrogate U+D800 encoded in the UTF-8 pattern, which valid UTF-8
  // forbids. The literal is split because `b` is a hex digit and would be taken into the `\x80`
  // escape.
  n.title =
      "a\xED\xA0\x80"
      "b";
  // EF BF BD is U+FFFD, the replacement character. The search ends at the first one, so it does
  // not fix how many are written for the three bad bytes.
  EXPECT_NE(write_novel(n).find("\"title\":\"a\xEF\xBF\xBD"), std::string::npos) << write_novel(n);
  // The byte FF cannot occur in UTF-8. Here the whole text is compared, so exactly one replacement
  // character is expected.
  EXPECT_EQ(ArgumentsOf<cmd::read_text_file>{arg::path("\xFF")}.json(),
            "{\"path\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
