/*
 * Checks that reading-list entries and notifications are read from BSON with exact error texts,
 * and that entries are written as BSON and JSON in a fixed layout. Most reading tests are tables
 * of cases: a function builds a document, the reader runs, and the outcome is compared with the
 * expected error, where an empty text means success. Records are also read from a single value
 * rather than a whole document, which covers the array form and the kinds that count as a map. The
 * writer tests compare the whole JSON text, list the keys and types of the BSON, and read the
 * written BSON back to compare it with the original.
 */
#include "backend/models/reading_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "backend/models/notification.hpp"
#include "backend/models/test_bson.hpp"

namespace models {
namespace {

using testing::Bson;
using testing::first_value;

// Three different ids, so a mix-up between the id fields changes a compared result.
constexpr char kId[] = "0123456789abcdef01234567";
constexpr char kUser[] = "aaaaaaaaaaaaaaaaaaaaaaaa";
constexpr char kNovel[] = "bbbbbbbbbbbbbbbbbbbbbbbb";

// In the tables for whole documents, build adds the record's own keys; in those for single values
// it adds one value under "v", which is then read as the record.
struct Case {
  const char* what;
  std::function<void(Bson&)> build;
  std::string error;  // empty: reads
};

template <class R>
std::string outcome(const common::Expected<R>& r) {
  // Success becomes the empty string, so one comparison covers both outcomes and a mismatch prints
  // the actual error.
  return r ? std::string() : r.error();
}

Bson entry_base() {
  // The builder calls chain on one temporary; the move takes its contents into the returned object
  // before the temporary ends.
  return std::move(Bson().oid("_id", kId).oid("user_id", kUser).oid("novel_id", kNovel));
}

TEST(ReadingList, Reading) {
  // Only the three required ids are present, so every other member must come out with its default
  // or absent.
  auto r = ReadingList::deserialize(entry_base().get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, "");
  EXPECT_FALSE(r->rating);
  EXPECT_EQ(r->progress, ReadingProgress{});
  EXPECT_TRUE(r->custom_lists.empty());
  EXPECT_FALSE(r->added_at || r->updated_at);

  // Wraps a case so that it starts from a valid entry and only its own addition can fail. The
  // inner lambda captures f by value because f is a parameter and is gone once on_base returns.
  auto on_base = [](std::function<void(Bson&)> f) {
    return [f](Bson& b) {
      b.oid("_id", kId).oid("user_id", kUser).oid("novel_id", kNovel);
      f(b);
    };
  };
  // Null is fine for the optional rating and addedAt but refused for defaulted fields such as
  // status. A key counts as seen even when its value was null, so a second "rating" is a
  // duplicate. Integers widen to a double rating, yet the double 2.0 is refused for lastChapter.
  // 2147483648 is one above the int32 maximum, which makes it an invalid value and not an invalid
  // type. A date-time given as progress counts as a map without known keys, so the defaults
  // remain.
  const Case cases[] = {
      {"empty", [](Bson&) {}, "missing field `_id`"},
      {"_id only", [](Bson& b) { b.oid("_id", kId); }, "missing field `user_id`"},
      {"userId instead of user_id",
       [](Bson& b) { b.oid("_id", kId).oid("userId", kUser).oid("novel_id", kNovel); },
       "missing field `user_id`"},
      {"rating int32", on_base([](Bson& b) { b.i32("rating", 4); }), ""},
      {"rating null", on_base([](Bson& b) { b.null("rating"); }), ""},
      {"rating bool", on_base([](Bson& b) { b.boolean("rating", true); }),
       "invalid type: boolean `true`, expected f64"},
      {"rating twice after null", on_base([](Bson& b) { b.null("rating").dbl("rating", 1); }),
       "duplicate field `rating`"},
      {"status twice", on_base([](Bson& b) { b.str("status", "a").str("status", "b"); }),
       "duplicate field `status`"},
      {"status null", on_base([](Bson& b) { b.null("status"); }),
       "invalid type: unit value, expected a string"},
      {"notes null", on_base([](Bson& b) { b.null("notes"); }),
       "invalid type: unit value, expected a string"},
      {"customLists null", on_base([](Bson& b) { b.null("customLists"); }),
       "invalid type: unit value, expected a sequence"},
      {"progress null", on_base([](Bson& b) { b.null("progress"); }),
       "invalid type: unit value, expected struct ReadingProgress"},
      {"progress int", on_base([](Bson& b) { b.i32("progress", 5); }),
       "invalid type: integer `5`, expected struct ReadingProgress"},
      {"progress double 3", on_base([](Bson& b) { b.dbl("progress", 3); }),
       "invalid type: floating point `3.0`, expected struct ReadingProgress"},
      {"progress date-time", on_base([](Bson& b) { b.date("progress", 5); }), ""},
      {"addedAt null", on_base([](Bson& b) { b.null("addedAt"); }), ""},
      {"addedAt text", on_base([](Bson& b) { b.str("addedAt", "2020-01-01"); }),
       "expecting DateTime"},
      {"_id null", [](Bson& b) { b.null("_id"); },
       "invalid type: unit value, expected expecting an ObjectId"},
      {"lastChapter double",
       on_base([](Bson& b) { b.doc("progress", Bson().dbl("lastChapter", 2.0)); }),
       "invalid type: floating point `2.0`, expected i32"},
      {"lastChapter null", on_base([](Bson& b) { b.doc("progress", Bson().null("lastChapter")); }),
       "invalid type: unit value, expected i32"},
      {"lastVolume big",
       on_base([](Bson& b) { b.doc("progress", Bson().i64("lastVolume", 2147483648)); }),
       "invalid value: integer `2147483648`, expected i32"},
      {"lastReadAt twice",
       on_base([](Bson& b) { b.doc("progress", Bson().null("lastReadAt").date("lastReadAt", 1)); }),
       "duplicate field `lastReadAt`"},
      {"lastReadAt text", on_base([](Bson& b) {
         b.doc("progress", Bson().str("lastReadAt", "2020-01-01T00:00:00Z"));
       }),
       "expecting DateTime"},
  };
  for (const auto& c : cases) {
    // Each case gets its own document, so no keys carry over from the one before.
    Bson b;
    c.build(b);
    EXPECT_EQ(outcome(ReadingList::deserialize(b.get())), c.error) << c.what;
  }
  Bson b = entry_base();
  // A 64-bit integer is accepted for the double rating, and also for the int32 lastVolume because
  // 3 fits. "LastChapter" differs in case from the real key, so it is skipped and last_chapter
  // stays 0.
  b.i64("rating", 4)
      .doc("progress", Bson().i64("lastVolume", 3).i32("LastChapter", 9).date("lastReadAt", 2));
  auto read = ReadingList::deserialize(b.get());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->rating, 4.0);
  EXPECT_EQ(read->progress.last_chapter, 0);
  EXPECT_EQ(read->progress.last_volume, 3);
  EXPECT_EQ(read->progress.last_read_at, DateTime{2});
}

TEST(ReadingList, OtherFormsAndKinds) {
  // In the array form the elements fill the fields by position. Three are enough because only the
  // first three fields are required; with two, novel_id has no value and the length is reported.
  // Elements after the tenth are ignored. A date-time again counts as a map, but here the required
  // `_id` is missing from it.
  const Case cases[] = {
      {"three ids",
       [](Bson& b) { b.arr("v", Bson::array().oid("", kId).oid("", kUser).oid("", kNovel)); }, ""},
      {"two elements", [](Bson& b) { b.arr("v", Bson::array().oid("", kId).oid("", kUser)); },
       "invalid length 2, expected struct ReadingList with 10 elements"},
      {"twelve elements",
       [](Bson& b) {
         b.arr("v", Bson::array()
                        .oid("", kId)
                        .oid("", kUser)
                        .oid("", kNovel)
                        .str("", "s")
                        .null("")
                        .arr("", Bson::array().i32("", 7).i32("", 2))
                        .str("", "n")
                        .arr("", Bson::array())
                        .null("")
                        .date("", 1)
                        .i32("", 0)
                        .null(""));
       },
       ""},
      {"int32", [](Bson& b) { b.i32("v", 5); },
       "invalid type: integer `5`, expected struct ReadingList"},
      {"null", [](Bson& b) { b.null("v"); },
       "invalid type: unit value, expected struct ReadingList"},
      {"date-time", [](Bson& b) { b.date("v", 1); }, "missing field `_id`"},
  };
  for (const auto& c : cases) {
    Bson h;
    c.build(h);
    // Reads only the value stored under "v", not the document around it.
    EXPECT_EQ(outcome(ReadingList::deserialize(first_value(h))), c.error) << c.what;
  }
  Bson h;
  // The progress is itself an array inside the array form: 7 and 2 go to the first two fields,
  // null leaves last_read_at absent, and the fourth element has no field and is ignored.
  h.arr("v", Bson::array()
                 .oid("", kId)
                 .oid("", kUser)
                 .oid("", kNovel)
                 .str("", "s")
                 .null("")
                 .arr("", Bson::array().i32("", 7).i32("", 2).null("").str("", "ignored")));
  auto r = ReadingList::deserialize(first_value(h));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->progress.last_chapter, 7);
  EXPECT_EQ(r->progress.last_volume, 2);
  Bson oid_progress;
  oid_progress.oid("v", kId);
  // An ObjectId counts as a map without known keys. ReadingProgress has no required field, so
  // reading it succeeds with the defaults.
  EXPECT_EQ(*ReadingProgress::deserialize(first_value(oid_progress)), ReadingProgress{});
}

ReadingList full_entry() {
  ReadingList e;
  e.id = *ObjectId::from_hex(kId);
  e.user_id = *ObjectId::from_hex(kUser);
  e.novel_id = *ObjectId::from_hex(kNovel);
  // Covers the escaping: the quotes, the newline and the control character 1 must be escaped,
  // while the slash and the two-byte UTF-8 letter pass through unchanged.
  e.status = "Reading \"now\"\n\x01/\xc3\xa9";
  e.rating = 4.0;
  e.progress.last_chapter = 3;
  e.progress.last_volume = -1;
  // Too large for 32 bits, so a date cut to an int would show.
  e.progress.last_read_at = DateTime{1700000000000};
  e.notes = "n\\";
  e.custom_lists = {"a", "b\t"};
  e.added_at = DateTime{-1};
  // Zero is a real date and must be written as one, unlike an absent value, which becomes null.
  e.updated_at = DateTime{0};
  return e;
}

TEST(ReadingListWriters, Json) {
  // Comparing the whole text pins the key order, the absence of spaces and the escapes all at
  // once.
  EXPECT_EQ(full_entry().to_json(),
            "{\"_id\":{\"$oid\":\"0123456789abcdef01234567\"},\"user_id\":{\"$oid\":"
            "\"aaaaaaaaaaaaaaaaaaaaaaaa\"},"
            "\"novel_id\":{\"$oid\":\"bbbbbbbbbbbbbbbbbbbbbbbb\"},\"status\":\"Reading "
            "\\\"now\\\"\\n\\u0001/\xc3\xa9\","
            "\"rating\":4.0,\"progress\":{\"lastChapter\":3,\"lastVolume\":-1,\"lastReadAt\":{\"$"
            "date\":{\"$numberLong\":"
            "\"1700000000000\"}}},\"notes\":\"n\\\\\",\"customLists\":[\"a\",\"b\\t\"],"
            "\"addedAt\":{\"$date\":{\"$numberLong\":\"-1\"}},\"updatedAt\":{\"$date\":{\"$"
            "numberLong\":\"0\"}}}");
  // A default entry still has every key: absent values are null, the list is [] and the progress
  // is a full object.
  ReadingList empty;
  EXPECT_EQ(
      empty.to_json(),
      "{\"_id\":{\"$oid\":\"000000000000000000000000\"},\"user_id\":{\"$oid\":"
      "\"000000000000000000000000\"},"
      "\"novel_id\":{\"$oid\":\"000000000000000000000000\"},\"status\":\"\",\"rating\":null,"
      "\"progress\":"
      "{\"lastChapter\":0,\"lastVolume\":0,\"lastReadAt\":null},\"notes\":\"\",\"customLists\":[],"
      "\"addedAt\":null,\"updatedAt\":null}");
  ReadingList nan = empty;
  nan.rating = std::numeric_limits<double>::quiet_NaN();
  // The trailing comma makes sure that null is the whole value. The BSON writer, by contrast,
  // keeps a NaN.
  EXPECT_NE(nan.to_json().find("\"rating\":null,"), std::string::npos);
}

// The keys and element types of the written document, in order.
std::vector<std::pair<std::string, int>> layout(const raw::Value& doc) {
  std::vector<std::pair<std::string, int>> out;
  raw::Cursor c(doc);
  raw::Element e;
  std::string error;
  // An error ends the loop just as the end does, so a corrupt tail gives a shorter list and the
  // caller's comparison fails. Keys are copied into strings because the views point into the
  // document's bytes.
  while (c.next(e, error) == raw::Cursor::Step::element)
    out.emplace_back(std::string(e.key), e.value.type);
  return out;
}

TEST(ReadingListWriters, BsonLayoutAndRoundTrip) {
  // A new entry as the library service inserts it.
  ReadingList fresh;
  fresh.id = *ObjectId::from_hex(kId);
  fresh.user_id = *ObjectId::from_hex(kUser);
  fresh.novel_id = *ObjectId::from_hex(kNovel);
  fresh.status = "reading";
  fresh.progress.last_volume = 1;
  // Both dates are set, while rating and last_read_at stay absent to show how missing values are
  // stored.
  fresh.added_at = fresh.updated_at = DateTime{1700000000123};
  bson_t doc;
  // doc is reused throughout the test, so each bson_init needs its bson_destroy before the next
  // one.
  bson_init(&doc);
  fresh.write_bson(&doc);
  raw::Value v;
  std::string error;
  ASSERT_TRUE(raw::open_document(doc, v, error)) << error;
  using P = std::vector<std::pair<std::string, int>>;
  // The absent rating is stored as null (0x0A) and not left out, and the empty list is still an
  // array (0x04).
  EXPECT_EQ(layout(v), (P{{"_id", 0x07},
                          {"user_id", 0x07},
                          {"novel_id", 0x07},
                          {"status", 0x02},
                          {"rating", 0x0A},
                          {"progress", 0x03},
                          {"notes", 0x02},
                          {"customLists", 0x04},
                          {"addedAt", 0x09},
                          {"updatedAt", 0x09}}));
  raw::Cursor c(v);
  raw::Element e;
  // Six steps leave e on the sixth element, "progress": the three ids, status and rating come
  // before it.
  for (int i = 0; i < 6; ++i) c.next(e, error);
  EXPECT_EQ(layout(e.value),
            (P{{"lastChapter", 0x10}, {"lastVolume", 0x10}, {"lastReadAt", 0x0A}}));
  auto back = ReadingList::deserialize(doc);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, fresh);
  // v, c and e point into this buffer and must not be used from here on.
  bson_destroy(&doc);

  // One entry with every value set and one with none: absent dates and ratings go out as null and
  // must come back absent.
  for (ReadingList entry : {full_entry(), ReadingList{}}) {
    bson_init(&doc);
    entry.write_bson(&doc);
    auto again = ReadingList::deserialize(doc);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, entry);
    bson_destroy(&doc);
  }
  ReadingList nan = full_entry();
  // Tested apart from the loop above because NaN is unequal to itself, so comparing whole entries
  // would fail even when the value is kept.
  nan.rating = std::numeric_limits<double>::quiet_NaN();
  bson_init(&doc);
  nan.write_bson(&doc);
  auto kept = ReadingList::deserialize(doc);
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(kept->rating);
  EXPECT_TRUE(std::isnan(*kept->rating));
  bson_destroy(&doc);
}

TEST(ReadingListWriters, RatingNumberForms) {
  // The digits are the shortest that read back as the same double, so 0.1 + 0.2 needs all of
  // 0.30000000000000004. Plain notation always has a decimal point and reaches from 0.00001 up to
  // just below 1e16: 9999999999999998.0 is plain, 1e16 is not, and neither is 2.5e-7. Negative
  // zero keeps its sign; values that are not finite become null.
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "null"},
      {4.0, "4.0"},
      {0.0, "0.0"},
      {4.5, "4.5"},
      {-2.0, "-2.0"},
      {0.00001, "0.00001"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {2.5e-7, "2.5e-7"},
      {-1.5e300, "-1.5e300"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {1e23, "1e23"},
      {9223372036854775808.0, "9.223372036854776e18"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [rating, want] : cases) {
    ReadingList entry;
    entry.status = "s";
    entry.rating = rating;
    // The neighbouring keys are part of the searched text, so the number has to match from its
    // first to its last character.
    EXPECT_NE(entry.to_json().find(std::string(",\"status\":\"s\",\"rating\":") + want +
                                   ",\"progress\":"),
              std::string::npos)
        << entry.to_json();
  }
}

TEST(Notification, Reading) {
  // Adds the five required fields first. The user's key is "userId" here, not "user_id" as in a
  // reading list.
  auto on_base = [](std::function<void(Bson&)> f) {
    return [f](Bson& b) {
      b.oid("_id", kId)
          .oid("userId", kUser)
          .str("type", "t")
          .str("title", "ti")
          .str("message", "m");
      f(b);
    };
  };
  // Pairs of problems fix the order of the checks. In "url twice" the second value also has the
  // wrong type, yet the duplicate is reported, so the key is checked before its value. An integer
  // "type" is reported ahead of the missing userId, as missing fields are looked for only after
  // the walk. With userId and title both missing, the earlier field is named. Generic binary is a
  // byte array and refused for metadata, but subtype 4 counts as a map without known keys and
  // reads.
  const Case cases[] = {
      {"required only", on_base([](Bson&) {}), ""},
      {"isRead null", on_base([](Bson& b) { b.null("isRead"); }),
       "invalid type: unit value, expected a boolean"},
      {"readAt null", on_base([](Bson& b) { b.null("readAt"); }), ""},
      {"metadata null", on_base([](Bson& b) { b.null("metadata"); }),
       "invalid type: unit value, expected struct NotificationMetadata"},
      {"metadata generic binary", on_base([](Bson& b) { b.binary("metadata", 0, "x"); }),
       "invalid type: byte array, expected struct NotificationMetadata"},
      {"metadata binary 4", on_base([](Bson& b) { b.binary("metadata", 4, "x"); }), ""},
      {"metadata false", on_base([](Bson& b) { b.boolean("metadata", false); }),
       "invalid type: boolean `false`, expected struct NotificationMetadata"},
      {"no userId, no title",
       [](Bson& b) { b.oid("_id", kId).str("type", "t").str("message", "m"); },
       "missing field `userId`"},
      {"userid",
       [](Bson& b) {
         b.oid("_id", kId)
             .oid("userid", kUser)
             .str("type", "t")
             .str("title", "ti")
             .str("message", "m");
       },
       "missing field `userId`"},
      {"title twice", on_base([](Bson& b) { b.str("title", "again"); }), "duplicate field `title`"},
      {"relatedType twice", on_base([](Bson& b) { b.null("relatedType").str("relatedType", "x"); }),
       "duplicate field `relatedType`"},
      {"relatedId ObjectId", on_base([](Bson& b) { b.oid("relatedId", kId); }),
       "invalid type: map, expected a string"},
      {"type int before missing userId", [](Bson& b) { b.oid("_id", kId).i32("type", 3); },
       "invalid type: integer `3`, expected a string"},
      {"chapterNumber int",
       on_base([](Bson& b) { b.doc("metadata", Bson().i32("chapterNumber", 12)); }),
       "invalid type: integer `12`, expected a string"},
      {"novelId ObjectId", on_base([](Bson& b) { b.doc("metadata", Bson().oid("novelId", kId)); }),
       "invalid type: map, expected a string"},
      {"novelId twice",
       on_base([](Bson& b) { b.doc("metadata", Bson().null("novelId").str("novelId", "x")); }),
       "duplicate field `novelId`"},
      {"url twice",
       on_base([](Bson& b) { b.doc("metadata", Bson().str("url", "u").i32("url", 1)); }),
       "duplicate field `url`"},
      {"metadata array, int second",
       on_base([](Bson& b) { b.arr("metadata", Bson::array().str("", "a").i32("", 1)); }),
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Bson b;
    c.build(b);
    EXPECT_EQ(outcome(Notification::deserialize(b.get())), c.error) << c.what;
  }
  Bson b;
  // The wrapped builder is called at once on b. "NovelId" and "url " with its trailing space are
  // not exact matches, so they are skipped and those two members stay absent.
  on_base([](Bson& d) {
    d.doc("metadata", Bson()
                          .str("novelTitle", "NT")
                          .str("chapterNumber", "12")
                          .str("NovelId", "skip")
                          .str("url ", "x"));
  })(b);
  auto r = Notification::deserialize(b.get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->metadata.novel_title, "NT");
  EXPECT_EQ(r->metadata.chapter_number, "12");
  EXPECT_FALSE(r->metadata.novel_id || r->metadata.url || r->metadata.cover_image);
  EXPECT_FALSE(r->is_read);

  // The first five fields are the required ones, so five values are enough and fewer give the
  // length error. A timestamp counts as a map and so fails on the first missing key instead of its
  // type.
  const Case forms[] = {
      {"five values",
       [](Bson& h) {
         h.arr("v",
               Bson::array().oid("", kId).oid("", kUser).str("", "t").str("", "ti").str("", "m"));
       },
       ""},
      {"three", [](Bson& h) { h.arr("v", Bson::array().oid("", kId).oid("", kUser).str("", "t")); },
       "invalid length 3, expected struct Notification with 11 elements"},
      {"empty", [](Bson& h) { h.arr("v", Bson::array()); },
       "invalid length 0, expected struct Notification with 11 elements"},
      {"null", [](Bson& h) { h.null("v"); },
       "invalid type: unit value, expected struct Notification"},
      {"timestamp", [](Bson& h) { h.timestamp("v", 1, 2); }, "missing field `_id`"},
  };
  for (const auto& c : forms) {
    Bson h;
    c.build(h);
    EXPECT_EQ(outcome(Notification::deserialize(first_value(h))), c.error) << c.what;
  }
  Bson meta;
  // Filled by position: the null in third place leaves chapter_number absent without shifting the
  // rest, so the fifth value "e" is still the url.
  meta.arr(
      "v",
      Bson::array().str("", "a").str("", "b").null("").str("", "d").str("", "e").str("", "f").str(
          "", "g"));
  auto m = NotificationMetadata::deserialize(first_value(meta));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->novel_id, "a");
  EXPECT_FALSE(m->chapter_number);
  EXPECT_EQ(m->url, "e");
}

}  // namespace
}  // namespace models
