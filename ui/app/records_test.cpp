#include "ui/app/pure/records.hpp"

#include <gtest/gtest.h>

namespace {

using namespace app;

const char* kNovel =
    R"({"_id":"65a1","title":"Т","type":"manga","alt":"","coverUrl":"c","description":"d",)"
    R"("author":"a","artist":"","status":"s","releaseYear":null,"genres":["g"],"tags":[],)"
    R"("views":9007199254740991,"chapters":12,"rating":4.5,"extra":{"x":1}})";

TEST(Records, NovelReadsAndWritesBack) {
  auto r = read_novel(kNovel);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(*r.value->id, "65a1");
  EXPECT_FALSE(r.value->release_year);
  EXPECT_EQ(r.value->views, 9007199254740991);
  EXPECT_EQ(r.value->chapters, 12);
  EXPECT_EQ(write_novel(*r.value),
            R"({"_id":"65a1","title":"Т","type":"manga","alt":"","coverUrl":"c","description":"d",)"
            R"("author":"a","artist":"","status":"s","releaseYear":null,"genres":["g"],"tags":[],)"
            R"("views":9007199254740991,"chapters":12,"rating":4.5})");
}

TEST(Records, NovelDefaultsOnlyWhenMissing) {
  auto r = read_novel(R"({"title":"t","type":"novel"})");
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.value->author, "");
  EXPECT_EQ(r.value->chapters, 0);
  EXPECT_EQ(r.value->rating, 0.0);
  EXPECT_FALSE(r.value->id);
  EXPECT_EQ(write_novel(*r.value),
            R"({"_id":null,"title":"t","type":"novel","alt":"","coverUrl":"","description":"",)"
            R"("author":"","artist":"","status":"","releaseYear":null,"genres":[],"tags":[],)"
            R"("views":0,"chapters":0,"rating":0.0})");
}

TEST(Records, FailuresTable) {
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
      {R"([1])", "invalid type"},
      {R"(not json)", "invalid JSON"},
  };
  for (const auto& c : cases) {
    auto r = read_novel(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.json << " -> " << r.error;
  }
  // One bad novel fails the whole list.
  auto list = read_novel_list(R"([{"title":"a","type":"x"},{"title":"b","type":"x","rating":null}])");
  EXPECT_FALSE(list);
  EXPECT_TRUE(read_novel_list("[]"));
}

TEST(Records, UserMissingOrderAndPassword) {
  auto r = read_user(R"({"username":"u","role":"r","xp":1,"level":2})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error, "missing field `email`");  // not `coins`
  EXPECT_FALSE(read_user(R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3,"password":null})"));
  auto u = read_user(R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3,"createdAt":"x"})");
  ASSERT_TRUE(u) << u.error;
  EXPECT_EQ(write_user(*u.value),
            R"({"_id":null,"username":"u","email":"e","role":"r","avatarUrl":null,"xp":1,"level":2,"coins":3})");
  u.value->password = "p";
  EXPECT_NE(write_user(*u.value).find(R"("coins":3,"password":"p"})"), std::string::npos);
  EXPECT_FALSE(read_user(R"({"username":"u","email":"e","role":"r","xp":1.5,"level":2,"coins":3})"));
}

TEST(Records, LoginResponseAndOptionals) {
  auto ok = read_login_response(
      R"({"success":true,"user":{"_id":"1","username":"u","email":"e","role":"r","avatarUrl":null,"xp":0,"level":1,"coins":0},"message":"m"})");
  ASSERT_TRUE(ok) << ok.error;
  EXPECT_TRUE(ok.value->user);
  auto refused = read_login_response(R"({"success":false,"user":null,"message":"Неверный пароль"})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused.value->user);
  EXPECT_FALSE(read_login_response(R"({"success":true,"user":{"username":"u"},"message":"m"})"));
  EXPECT_FALSE(read_login_response(R"({"success":true})"));

  EXPECT_FALSE(read_optional_user("null").value->has_value());
  EXPECT_TRUE(*read_bool("true").value);
  EXPECT_FALSE(read_bool("\"true\""));
  EXPECT_FALSE(read_optional_text("null").value->has_value());
  EXPECT_EQ(*read_content_member(R"({"title":"t","content":"c"})"), "c");
  EXPECT_FALSE(read_content_member(R"({"title":"t"})"));
}

TEST(Records, OtherListsRead) {
  EXPECT_TRUE(read_chapter_info_list(
      R"([{"id":"1","chapter":"1","title":"t","volume":1,"is_paid":false,"is_pending":false,"views":3}])"));
  EXPECT_FALSE(read_chapter_info_list(R"([{"id":"1","chapter":1,"title":"t","volume":1,"is_paid":false,"is_pending":false,"views":3}])"));
  auto rl = read_reading_list(R"([{"user_id":"u","novel_id":"n","status":"reading","rating":4.5}])");
  ASSERT_TRUE(rl) << rl.error;
  EXPECT_FLOAT_EQ(*rl.value->at(0).rating, 4.5f);
  EXPECT_TRUE(read_notification_list(R"([{"userId":"u","type":"t","title":"x","message":"m","isRead":false}])"));
  auto off = read_offline_novel_list(
      R"([{"id":"1","title":"t","author":"a","format":"f","page_count":0,"tags":[],"chapters":[{"id":"c","title":"t","content":"x","chapter_number":1,"is_manga":false}]}])");
  ASSERT_TRUE(off) << off.error;
  EXPECT_EQ(off.value->at(0).chapters.size(), 1u);
  EXPECT_FALSE(read_book_metadata(R"({"title":"t","author":"a","page_count":-1,"format":"txt"})"));
}

TEST(Records, ArgumentObjects) {
  EXPECT_EQ(fetch_online_args(), R"({"mongoUri":""})");
  EXPECT_EQ(fetch_chapters_args("n\"1"), R"({"mongoUri":"","novelId":"n\"1"})");
  EXPECT_EQ(fetch_chapter_content_args("c", true), R"({"mongoUri":"","chapterId":"c","isManga":true})");
  EXPECT_EQ(Args().text("a", "б").json("c", "{}").integer("d", -2).str(), R"({"a":"б","c":{},"d":-2})");
}

}  // namespace
