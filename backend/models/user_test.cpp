/*
 * Checks how User and the records nested in it are read from BSON, mostly by comparing the exact
 * error text. Each test fills a Bson builder and passes its document, or the first value in it, to
 * deserialize; the tables of cases go through outcome, which turns a successful read into an empty
 * string. An accepted table case therefore shows only that the read succeeded, and three of the
 * tests go on to check the field values separately. The cases share no state but the constant kId,
 * so their order does not matter.
 */
#include "backend/models/user.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backend/models/test_bson.hpp"

namespace models {
namespace {

using testing::Bson;
using testing::first_value;

// 24 hex digits, so the same text serves as an ObjectId value and as the hex string that
// "verifiedBy" also accepts, and from_hex(kId) can be dereferenced without a check.
constexpr char kId[] = "0123456789abcdef01234567";

// Holds just the four required keys, so a test can append one more key and know that no missing
// field hides its effect. std::move lets the result be moved out of the temporary builder before
// that temporary ends with the statement.
Bson user_base() {
  return std::move(Bson()
                       .oid("_id", kId)
                       .str("username", "u")
                       .str("email", "e@x")
                       .str("password", "$2b$10$hash"));
}

// One row of a table. The loops give build a fresh Bson for each row, so keys left by one row
// cannot cause a duplicate in the next.
struct Case {
  const char* what;
  std::function<void(Bson&)> build;  // onto an empty document, or onto a value holder
  std::string error;                 // empty: reads
};

// Folds success and failure into one string, so a single EXPECT_EQ covers both: a read that
// wrongly succeeds shows up as an empty string against the expected text. It is a template because
// the tables read different record types.
template <class R>
std::string outcome(const common::Expected<R>& r) {
  return r ? std::string() : r.error();
}

TEST(User, RequiredKeysOnlyGiveDefaults) {
  auto r = User::deserialize(user_base().get());
  ASSERT_TRUE(r) << r.error();
  // The defaulted operator== compares each field, so setting only the four required ones here also
  // requires the other 26 to keep their default values.
  User want;
  want.id = *ObjectId::from_hex(kId);
  want.username = "u";
  want.email = "e@x";
  want.password = "$2b$10$hash";
  EXPECT_EQ(*r, want);
  EXPECT_EQ(r->username_style, UsernameStyle{});
  EXPECT_EQ(r->notification_settings, NotificationSettings{});
  EXPECT_FALSE(r->timezone || r->verified_by || r->free_reads_reset_date);
}

TEST(User, PresencePrecedenceAndConversions) {
  // Puts the four required keys first and the case's own key after them, so a case that adds
  // "password" produces a duplicate. The returned lambda outlives this call, which is why f is
  // captured by value.
  auto on_base = [](std::function<void(Bson&)> f) {
    return [f](Bson& b) {
      b.oid("_id", kId).str("username", "u").str("email", "e@x").str("password", "p");
      f(b);
    };
  };
  // A repeated key is reported during the walk, before absent keys are looked for: two "_id" keys
  // without a username give the duplicate error. Null is accepted for optional fields such as
  // timezone but refused for a plain string such as role. Integers are judged by value, not by
  // stored width: int64 7 fits coins, while 3000000000 is above the int32 maximum of 2147483647. A
  // double is refused even when whole, as with 3.0.
  const Case cases[] = {
      {"no _id, no password", [](Bson& b) { b.str("username", "u").str("email", "e"); },
       "missing field `_id`"},
      {"Email",
       [](Bson& b) {
         // Key names are case-sensitive: "Email" counts as an unknown key and is skipped, so the
         // required "email" is still missing.
         b.oid("_id", kId).str("username", "u").str("Email", "e").str("password", "p");
       },
       "missing field `email`"},
      {"two _id with a missing field", [](Bson& b) { b.oid("_id", kId).oid("_id", kId); },
       "duplicate field `_id`"},
      {"two passwords", on_base([](Bson& b) { b.str("password", "q"); }),
       "duplicate field `password`"},
      {"unknown key three times",
       on_base([](Bson& b) { b.i32("x", 1).doc("x", Bson()).null("x"); }), ""},
      {"timezone null", on_base([](Bson& b) { b.null("timezone"); }), ""},
      {"role null", on_base([](Bson& b) { b.null("role"); }),
       "invalid type: unit value, expected a string"},
      {"subscriptionType null", on_base([](Bson& b) { b.null("subscriptionType"); }),
       "invalid type: unit value, expected a string"},
      {"readingTime int32", on_base([](Bson& b) { b.i32("readingTime", 5); }), ""},
      {"readingTime text", on_base([](Bson& b) { b.str("readingTime", "5"); }),
       "invalid type: string \"5\", expected i64"},
      {"xp big int64", on_base([](Bson& b) { b.i64("xp", 3000000000); }),
       "invalid value: integer `3000000000`, expected i32"},
      {"coins int64 7", on_base([](Bson& b) { b.i64("coins", 7); }), ""},
      {"level double", on_base([](Bson& b) { b.dbl("level", 3.0); }),
       "invalid type: floating point `3.0`, expected i32"},
      {"verifiedBy hex", on_base([](Bson& b) { b.str("verifiedBy", kId); }), ""},
      {"verifiedBy abc", on_base([](Bson& b) { b.str("verifiedBy", "abc"); }),
       "invalid value: string \"abc\", expected 24-character, big-endian hex string"},
      {"createdAt int64", on_base([](Bson& b) { b.i64("createdAt", 5); }), "expecting DateTime"},
      {"createdAt null", on_base([](Bson& b) { b.null("createdAt"); }), ""},
      {"avatarUrl symbol", on_base([](Bson& b) { b.symbol("avatarUrl", "s"); }),
       "invalid type: map, expected a string"},
      {"readChapters empty", on_base([](Bson& b) { b.arr("readChapters", Bson::array()); }), ""},
      {"readChapters with an int",
       on_base([](Bson& b) { b.arr("readChapters", Bson::array().oid("", kId).i32("", 1)); }),
       "invalid type: integer `1`, expected expecting an ObjectId"},
      {"followers null", on_base([](Bson& b) { b.null("followers"); }),
       "invalid type: unit value, expected a sequence"},
      {"isPrivate null", on_base([](Bson& b) { b.null("isPrivate"); }),
       "invalid type: unit value, expected a boolean"},
      {"usernameStyle null", on_base([](Bson& b) { b.null("usernameStyle"); }),
       "invalid type: unit value, expected struct UsernameStyle"},
      {"usernameStyle text", on_base([](Bson& b) { b.str("usernameStyle", "gold"); }),
       "invalid type: string \"gold\", expected struct UsernameStyle"},
      {"usernameStyle ObjectId", on_base([](Bson& b) { b.oid("usernameStyle", kId); }), ""},
      {"notificationSettings null", on_base([](Bson& b) { b.null("notificationSettings"); }),
       "invalid type: unit value, expected struct NotificationSettings"},
      {"notificationSettings max key", on_base([](Bson& b) { b.max_key("notificationSettings"); }),
       ""},
      {"notificationSettings false",
       on_base([](Bson& b) { b.boolean("notificationSettings", false); }),
       "invalid type: boolean `false`, expected struct NotificationSettings"},
      {"nested error passes up",
       on_base([](Bson& b) { b.doc("notificationSettings", Bson().null("newNovel")); }),
       "invalid type: unit value, expected struct SimpleNotificationSetting"},
  };
  for (const auto& c : cases) {
    Bson b;
    c.build(b);
    EXPECT_EQ(outcome(User::deserialize(b.get())), c.error) << c.what;
  }
  // Repeats some of the accepted conversions to check what they store: hex text becomes an
  // ObjectId, int32 -4 widens to int64 with its sign, and int64 7 narrows to int32.
  Bson b = user_base();
  b.str("verifiedBy", kId)
      .i32("readingTime", -4)
      .i64("coins", 7)
      .code_with_scope(
          "notificationSettings", "x",
          Bson().doc("newChapter", Bson().boolean("enabled", true)).doc("newNovel", Bson()));
  auto r = User::deserialize(b.get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->verified_by, ObjectId::from_hex(kId));
  EXPECT_EQ(r->reading_time, -4);
  EXPECT_EQ(r->coins, 7);
  // The scope document set newChapter.enabled to true, yet the settings equal the defaults: code
  // with scope is accepted as a record, but the keys inside its scope are not taken as fields.
  EXPECT_EQ(r->notification_settings, NotificationSettings{});
}

// Here the record is read from a single value instead of a whole document, which is why each case
// puts that value under "v" in a holder and first_value picks it out.
TEST(User, OtherKindsOfValue) {
  // An ObjectId or a date-time gets as far as "missing field `_id`", so it is treated as a map
  // without known keys, while int32 and null are refused by kind. An array fills the fields in
  // declaration order: with two elements the required email has no value, and the error gives the
  // length found, 2, against the record's 30 fields.
  const Case cases[] = {
      {"int32", [](Bson& b) { b.i32("v", 5); }, "invalid type: integer `5`, expected struct User"},
      {"null", [](Bson& b) { b.null("v"); }, "invalid type: unit value, expected struct User"},
      {"ObjectId", [](Bson& b) { b.oid("v", kId); }, "missing field `_id`"},
      {"date-time", [](Bson& b) { b.date("v", 1); }, "missing field `_id`"},
      {"two elements", [](Bson& b) { b.arr("v", Bson::array().oid("", kId).str("", "u")); },
       "invalid length 2, expected struct User with 30 elements"},
      {"empty array", [](Bson& b) { b.arr("v", Bson::array()); },
       "invalid length 0, expected struct User with 30 elements"},
      {"four elements",
       [](Bson& b) {
         // These four elements land on id, username, email and password, the required fields, so
         // the remaining 26 may be absent.
         b.arr("v", Bson::array().oid("", kId).str("", "u").str("", "e").str("", "p"));
       },
       ""},
  };
  for (const auto& c : cases) {
    Bson h;
    c.build(h);
    EXPECT_EQ(outcome(User::deserialize(first_value(h))), c.error) << c.what;
  }
}

TEST(UsernameStyle, FormsAndErrors) {
  // Returns the whole result and not just its error text, so the table and the value checks below
  // can share it.
  auto style = [](std::function<void(Bson&)> f) {
    Bson h;
    f(h);
    return UsernameStyle::deserialize(first_value(h));
  };
  // No key is required here, so an empty document reads, and so do kinds treated as a map without
  // known keys, such as a timestamp or binary subtype 4; generic binary is refused as a byte
  // array. A repeated key is reported before its second value is examined: "font" followed by an
  // int32 "font" gives the duplicate error, not a type error. A null also counts as an occurrence,
  // as the repeated "color" shows.
  const Case cases[] = {
      {"empty", [](Bson& b) { b.doc("v", Bson()); }, ""},
      {"color null", [](Bson& b) { b.doc("v", Bson().null("color")); }, ""},
      {"font null", [](Bson& b) { b.doc("v", Bson().null("font")); },
       "invalid type: unit value, expected a string"},
      {"glow 7", [](Bson& b) { b.doc("v", Bson().i32("glow", 7)); },
       "invalid type: integer `7`, expected a string"},
      {"color ObjectId", [](Bson& b) { b.doc("v", Bson().oid("color", kId)); },
       "invalid type: map, expected a string"},
      {"font twice", [](Bson& b) { b.doc("v", Bson().str("font", "a").i32("font", 1)); },
       "duplicate field `font`"},
      {"color twice", [](Bson& b) { b.doc("v", Bson().null("color").str("color", "r")); },
       "duplicate field `color`"},
      {"array, null first", [](Bson& b) { b.arr("v", Bson::array().null("")); },
       "invalid type: unit value, expected a string"},
      {"null", [](Bson& b) { b.null("v"); },
       "invalid type: unit value, expected struct UsernameStyle"},
      {"int", [](Bson& b) { b.i32("v", 5); },
       "invalid type: integer `5`, expected struct UsernameStyle"},
      {"double", [](Bson& b) { b.dbl("v", 2.5); },
       "invalid type: floating point `2.5`, expected struct UsernameStyle"},
      {"generic binary", [](Bson& b) { b.binary("v", 0, "x"); },
       "invalid type: byte array, expected struct UsernameStyle"},
      {"binary 4", [](Bson& b) { b.binary("v", 4, "x"); }, ""},
      {"decimal128", [](Bson& b) { b.decimal128("v"); }, ""},
      {"min key", [](Bson& b) { b.min_key("v"); }, ""},
      {"timestamp", [](Bson& b) { b.timestamp("v", 1, 1); }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(style(c.build)), c.error) << c.what;

  // The keys come in a different order from the fields, and "Font" neither overwrites "font" nor
  // counts as its duplicate.
  auto full = style([](Bson& b) {
    b.doc("v", Bson().str("glow", "g").str("font", "f").str("color", "c").str("Font", "x"));
  });
  ASSERT_TRUE(full);
  EXPECT_EQ(full->font, "f");
  EXPECT_EQ(full->color, "c");
  EXPECT_EQ(full->glow, "g");
  // An empty string is a value of its own and must stay distinct from null, which leaves color
  // without a value.
  auto empty_color = style([](Bson& b) { b.doc("v", Bson().str("color", "")); });
  EXPECT_EQ(empty_color->color, std::optional<std::string>(""));
  // By position, "f" goes to font, null to color and "g" to glow; the fourth element has no field
  // and is ignored.
  auto arr = style([](Bson& b) {
    b.arr("v", Bson::array().str("", "f").null("").str("", "g").str("", "extra"));
  });
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->font, "f");
  EXPECT_FALSE(arr->color);
  EXPECT_EQ(arr->glow, "g");
  // A short array is accepted because none of the missing fields is required, unlike the
  // two-element User.
  auto one = style([](Bson& b) { b.arr("v", Bson::array().str("", "f")); });
  EXPECT_EQ(one->font, "f");
  EXPECT_EQ(one->glow, "");
  auto scope = style([](Bson& b) { b.code_with_scope("v", "x", Bson().str("font", "f")); });
  EXPECT_EQ(*scope, UsernameStyle{});
}

TEST(NotificationSettings, MembersAndForms) {
  auto settings = [](std::function<void(Bson&)> f) {
    Bson h;
    f(h);
    return NotificationSettings::deserialize(first_value(h));
  };
  // Errors from inner records come up unchanged, without the outer key's name, so the struct named
  // in the text tells which level refused the value: newChapter expects NotificationSetting,
  // newNovel expects SimpleNotificationSetting.
  const Case cases[] = {
      {"empty", [](Bson& b) { b.doc("v", Bson()); }, ""},
      {"newChapter null", [](Bson& b) { b.doc("v", Bson().null("newChapter")); },
       "invalid type: unit value, expected struct NotificationSetting"},
      {"newNovel null", [](Bson& b) { b.doc("v", Bson().null("newNovel")); },
       "invalid type: unit value, expected struct SimpleNotificationSetting"},
      {"newNovel true", [](Bson& b) { b.doc("v", Bson().boolean("newNovel", true)); },
       "invalid type: boolean `true`, expected struct SimpleNotificationSetting"},
      {"newChapter ObjectId", [](Bson& b) { b.doc("v", Bson().oid("newChapter", kId)); }, ""},
      {"newChapter twice",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson()).null("newChapter")); },
       "duplicate field `newChapter`"},
      {"array, null first", [](Bson& b) { b.arr("v", Bson::array().null("")); },
       "invalid type: unit value, expected struct NotificationSetting"},
      {"null", [](Bson& b) { b.null("v"); },
       "invalid type: unit value, expected struct NotificationSettings"},
      {"int", [](Bson& b) { b.i32("v", 5); },
       "invalid type: integer `5`, expected struct NotificationSettings"},
      {"generic binary", [](Bson& b) { b.binary("v", 0, ""); },
       "invalid type: byte array, expected struct NotificationSettings"},
      {"enabled null",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson().null("enabled"))); },
       "invalid type: unit value, expected a boolean"},
      {"enabled 1",
       [](Bson& b) { b.doc("v", Bson().doc("novelCompleted", Bson().i32("enabled", 1))); },
       "invalid type: integer `1`, expected a boolean"},
      {"enabled ObjectId",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson().oid("enabled", kId))); },
       "invalid type: map, expected a boolean"},
      {"enabled twice",
       [](Bson& b) {
         // The second "enabled" is an int32, which would be a type error by itself; the repeated
         // name is reported first.
         b.doc("v", Bson().doc("newNovel", Bson().boolean("enabled", true).i32("enabled", 0)));
       },
       "duplicate field `enabled`"},
      {"statuses null",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson().null("statuses"))); },
       "invalid type: unit value, expected a sequence"},
      {"statuses text",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson().str("statuses", "x"))); },
       "invalid type: string \"x\", expected a sequence"},
      {"statuses document",
       [](Bson& b) { b.doc("v", Bson().doc("newChapter", Bson().doc("statuses", Bson()))); },
       "invalid type: map, expected a sequence"},
      {"setting [1]",
       [](Bson& b) { b.doc("v", Bson().arr("newChapter", Bson::array().i32("", 1))); },
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(settings(c.build)), c.error) << c.what;

  // Mixes both forms in one document. "statuses" is unknown to newNovel's record and is skipped,
  // novelCompleted leaves out "enabled", and newChapter is an array whose third element, 7, has no
  // field. The later "NewChapter" with enabled false must not change new_chapter.
  auto r = settings([](Bson& b) {
    b.doc("v",
          Bson()
              .doc("newNovel",
                   Bson().boolean("enabled", true).arr("statuses", Bson::array().str("", "x")))
              .doc("novelCompleted",
                   Bson().arr("statuses", Bson::array().str("", "a").str("", "b").str("", "a")))
              .arr("newChapter",
                   Bson::array().boolean("", true).arr("", Bson::array().str("", "s")).i32("", 7))
              .doc("NewChapter", Bson().boolean("enabled", false)));
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->new_novel.enabled);
  EXPECT_FALSE(r->novel_completed.enabled);
  // The list keeps its order and its repeated "a"; it is not reduced to a set.
  EXPECT_EQ(r->novel_completed.statuses, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(r->new_chapter.enabled);
  EXPECT_EQ(r->new_chapter.statuses, std::vector<std::string>{"s"});
  // A one-element array fills only new_chapter, the first field declared, and leaves the other two
  // settings at their defaults.
  auto positional =
      settings([](Bson& b) { b.arr("v", Bson::array().doc("", Bson().boolean("enabled", true))); });
  ASSERT_TRUE(positional);
  EXPECT_TRUE(positional->new_chapter.enabled);
  EXPECT_FALSE(positional->new_novel.enabled);

  // The two member records on their own.
  Bson h;
  h.i32("v", 5);
  EXPECT_EQ(outcome(SimpleNotificationSetting::deserialize(first_value(h))),
            "invalid type: integer `5`, expected struct SimpleNotificationSetting");
  // Without its only known key the record still reads, and enabled stays false.
  Bson only_statuses;
  only_statuses.doc("v", Bson().arr("statuses", Bson::array().str("", "x")));
  auto simple = SimpleNotificationSetting::deserialize(first_value(only_statuses));
  ASSERT_TRUE(simple);
  EXPECT_FALSE(simple->enabled);
  Bson scope;
  scope.code_with_scope("v", "x", Bson().boolean("enabled", true));
  // Equality with the default shows that enabled did not become true from the scope.
  EXPECT_EQ(*NotificationSetting::deserialize(first_value(scope)), NotificationSetting{});
}

}  // namespace
}  // namespace models
