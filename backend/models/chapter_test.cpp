/*
 * Checks how text chapters, manga chapters and chapter numbers are read from BSON. Small builders
 * give a document with just the required keys, and the tests extend it, reorder it or leave keys
 * out. Successful reads are compared with expected members, failures with the complete error text.
 * The tables of failing documents also pin which error wins when a document has several faults.
 */
#include "backend/models/chapter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "backend/models/test_bson.hpp"

namespace models {
namespace {

using testing::Bson;
using testing::first_value;

// Twenty-four hexadecimal digits, so the same constant serves as an ObjectId and as the text form
// of one.
constexpr char kId[] = "0123456789abcdef01234567";

// Has the five required keys and no others, so a test can add a defaulted or optional key without
// causing a duplicate.
Bson chapter_base() {
  return std::move(Bson()
                       .oid("_id", kId)
                       .str("novel_id", kId)
                       .i32("chapter", 1)
                       .str("title", "T")
                       .str("content", "C"));
}
// Unlike the text chapter's base, novel_id is an ObjectId here and the chapter is a text.
Bson manga_base() {
  return std::move(Bson()
                       .oid("_id", kId)
                       .oid("novel_id", kId)
                       .str("chapter", "1")
                       .arr("pages", Bson::array().str("", "p1")));
}

// Success comes back as the marker "<read>", so a document that should fail but is read shows up
// as an ordinary text mismatch.
template <class R>
std::string error_of(const Bson& b) {
  auto r = R::deserialize(b.get());
  return r ? std::string("<read>") : r.error();
}

// Whole records are compared, so the members left untouched in the expected value also check the
// defaults, such as volume 0 and no dates.
TEST(Chapter, RequiredKeysOnly) {
  auto r = Chapter::deserialize(chapter_base().get());
  ASSERT_TRUE(r) << r.error();
  Chapter want;
  want.id = *ObjectId::from_hex(kId);
  want.novel_id = kId;
  want.chapter.value = 1;
  want.title = "T";
  want.content = "C";
  EXPECT_EQ(*r, want);
}

TEST(Chapter, KeysInAnyOrder) {
  Bson a = chapter_base();
  a.i32("volume", 2)
      .i64("views", 3)
      .boolean("isEarlyAccess", true)
      .boolean("isPaid", true)
      .i32("price", 5)
      .date("paidUntil", 6)
      .boolean("isPending", true)
      .date("publishedAt", 7)
      .date("createdAt", 8)
      .date("updatedAt", 9);
  // The same record in reverse order, with two values stored differently: volume as a 64-bit
  // integer and _id as hexadecimal text. Equality below therefore covers those conversions as well
  // as the order.
  Bson b;
  b.date("updatedAt", 9)
      .date("createdAt", 8)
      .date("publishedAt", 7)
      .boolean("isPending", true)
      .date("paidUntil", 6)
      .i32("price", 5)
      .boolean("isPaid", true)
      .boolean("isEarlyAccess", true)
      .i64("views", 3)
      .str("content", "C")
      .str("title", "T")
      .i64("volume", 2)
      .i32("chapter", 1)
      .str("novel_id", kId)
      .str("_id", kId);
  auto ra = Chapter::deserialize(a.get());
  auto rb = Chapter::deserialize(b.get());
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(*ra, *rb);
  // Two records that both missed this member would still be equal, so one date is checked against
  // its stored value.
  EXPECT_EQ(ra->published_at, DateTime{7});
}

// One failing document: a label printed on mismatch, a function that builds the document, and the
// exact error expected.
struct Case {
  const char* what;
  std::function<Bson()> doc;
  std::string error;
};

TEST(Chapter, Errors) {
  // Wraps a change to the base document into a builder. The change is captured by copy, so the
  // builder can run after this call has returned, and each run starts from a fresh base.
  auto add = [](std::function<void(Bson&)> f) {
    return [f] {
      Bson b = chapter_base();
      f(b);
      return b;
    };
  };
  // The expectations fix an order of precedence. A bad value is reported before a missing key, as
  // the text volume without _id shows. Among missing keys the first in the table is named, so _id
  // comes before title. A repeated key fails as a duplicate before its new value is judged:
  // content is already in the base, so adding null gives no type error.
  const Case cases[] = {
      {"no chapter",
       [] {
         return std::move(
             Bson().oid("_id", kId).str("novel_id", "n").str("title", "T").str("content", "C"));
       },
       "missing field `chapter`"},
      {"no _id, no title",
       [] { return std::move(Bson().str("novel_id", "n").i32("chapter", 1).str("content", "C")); },
       "missing field `_id`"},
      {"no _id, volume text", [] { return std::move(Bson().str("volume", "x")); },
       "invalid type: string \"x\", expected i32"},
      {"novel_id ObjectId", [] { return std::move(Bson().oid("novel_id", kId)); },
       "invalid type: map, expected a string"},
      {"content null", add([](Bson& b) { b.null("content"); }), "duplicate field `content`"},
      {"paidUntil twice", add([](Bson& b) { b.null("paidUntil").date("paidUntil", 1); }),
       "duplicate field `paidUntil`"},
      {"volume null", add([](Bson& b) { b.null("volume"); }),
       "invalid type: unit value, expected i32"},
      {"price too big", add([](Bson& b) { b.i64("price", 1LL << 31); }),
       "invalid value: integer `2147483648`, expected i32"},
      {"Title",
       [] {
         // Keys match by exact case, so "Title" is skipped as unknown. Content is missing too, but
         // title stands earlier in the table and is the one named.
         return std::move(
             Bson().oid("_id", kId).str("novel_id", "n").i32("chapter", 1).str("Title", "T"));
       },
       "missing field `title`"},
      {"chapter null", [] { return std::move(Bson().null("chapter")); },
       "data did not match any variant of untagged enum ChapterNumber"},
      {"chapter true", [] { return std::move(Bson().boolean("chapter", true)); },
       "data did not match any variant of untagged enum ChapterNumber"},
      {"chapter ObjectId", [] { return std::move(Bson().oid("chapter", kId)); },
       "data did not match any variant of untagged enum ChapterNumber"},
      {"chapter document", [] { return std::move(Bson().doc("chapter", Bson().i32("n", 1))); },
       "data did not match any variant of untagged enum ChapterNumber"},
      {"chapter binary not UTF-8", [] { return std::move(Bson().binary("chapter", 0, "\xc3")); },
       "data did not match any variant of untagged enum ChapterNumber"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Chapter>(c.doc()), c.error) << c.what;
}

// Each row gives a stored value, the alternative it must land in and its text form. The variant
// keeps 12 and 12.0 apart although both print as "12".
TEST(ChapterNumber, AlternativesAndTextForm) {
  struct NumCase {
    const char* what;
    std::function<void(Bson&)> add;
    ChapterNumber::Alternatives want;
    const char* text;
  };
  using A = ChapterNumber::Alternatives;
  // The int64 rows show the split: 7 fits 32 bits and stays an integer, while 3000000000 exceeds
  // 2147483647 and becomes a double. The largest int64 rounds up to 2^63 as a double, and its
  // shortest digits are then padded with zeros.
  const NumCase cases[] = {
      {"int32", [](Bson& b) { b.i32("c", 12); }, A{std::int32_t{12}}, "12"},
      {"negative", [](Bson& b) { b.i32("c", -1); }, A{std::int32_t{-1}}, "-1"},
      {"int64 in range", [](Bson& b) { b.i64("c", 7); }, A{std::int32_t{7}}, "7"},
      {"int64 out of range", [](Bson& b) { b.i64("c", 3000000000); }, A{3000000000.0},
       "3000000000"},
      {"whole double", [](Bson& b) { b.dbl("c", 12.0); }, A{12.0}, "12"},
      {"double", [](Bson& b) { b.dbl("c", 12.5); }, A{12.5}, "12.5"},
      {"tenth", [](Bson& b) { b.dbl("c", 0.1); }, A{0.1}, "0.1"},
      {"huge", [](Bson& b) { b.dbl("c", 1e21); }, A{1e21}, "1000000000000000000000"},
      // Past 2^53 the shortest digits, not every binary digit of the double.
      {"1e23", [](Bson& b) { b.dbl("c", 1e23); }, A{1e23}, "100000000000000000000000"},
      {"int64 max", [](Bson& b) { b.i64("c", std::numeric_limits<std::int64_t>::max()); },
       A{9223372036854775808.0}, "9223372036854776000"},
      {"2^60", [](Bson& b) { b.dbl("c", 1152921504606846976.0); }, A{1152921504606846976.0},
       "1152921504606847000"},
      {"0.1 + 0.2", [](Bson& b) { b.dbl("c", 0.1 + 0.2); }, A{0.1 + 0.2}, "0.30000000000000004"},
      {"tiny", [](Bson& b) { b.dbl("c", 1e-7); }, A{1e-7}, "0.0000001"},
      {"negative zero", [](Bson& b) { b.dbl("c", -0.0); }, A{-0.0}, "-0"},
      {"infinity", [](Bson& b) { b.dbl("c", -std::numeric_limits<double>::infinity()); },
       A{-std::numeric_limits<double>::infinity()}, "-inf"},
      {"text", [](Bson& b) { b.str("c", "12a"); }, A{std::string("12a")}, "12a"},
      {"digits stay text", [](Bson& b) { b.str("c", "12"); }, A{std::string("12")}, "12"},
      {"generic binary", [](Bson& b) { b.binary("c", 0, "3b"); }, A{std::string("3b")}, "3b"},
  };
  for (const auto& c : cases) {
    Bson h;
    c.add(h);
    auto r = ChapterNumber::deserialize(first_value(h));
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    // Negative zero equals positive zero in this comparison, so the sign is checked by the text
    // comparison that follows.
    EXPECT_EQ(r->value, c.want) << c.what;
    EXPECT_EQ(r->to_string(), c.text) << c.what;
  }
  // NaN is not equal to itself, so it cannot be a row of the table above and is checked by its
  // text.
  Bson nan;
  nan.dbl("c", std::nan(""));
  auto r = ChapterNumber::deserialize(first_value(nan));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_string(), "NaN");
}

// Manga chapters have no required title, so the base document leaves it out and the read gives an
// empty one.
TEST(MangaChapter, RequiredKeysOnlyAndErrors) {
  auto r = MangaChapter::deserialize(manga_base().get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "");
  EXPECT_EQ(r->pages, std::vector<std::string>{"p1"});
  EXPECT_EQ(r->volume, 0);
  EXPECT_FALSE(r->paid_until || r->created_at || r->updated_at || r->is_paid || r->is_pending);

  // An empty list satisfies the required pages key; what fails is its absence. The novel_id is
  // given as hexadecimal text here and must still arrive as an ObjectId.
  Bson empty_pages;
  empty_pages.str("novel_id", kId).oid("_id", kId).str("chapter", "2").arr("pages", Bson::array());
  auto e = MangaChapter::deserialize(empty_pages.get());
  ASSERT_TRUE(e) << e.error();
  EXPECT_TRUE(e->pages.empty());
  EXPECT_EQ(e->novel_id, *ObjectId::from_hex(kId));

  auto add = [](std::function<void(Bson&)> f) {
    return [f] {
      Bson b = manga_base();
      f(b);
      return b;
    };
  };
  // Chapter must be a text here, so integers and doubles that a text chapter accepts are refused.
  // The null title gives a type error and not a duplicate, because the base has no title. The last
  // row goes below the 32-bit minimum, the side that the text chapter's price row does not cover.
  const Case cases[] = {
      {"no pages",
       [] { return std::move(Bson().oid("_id", kId).oid("novel_id", kId).str("chapter", "1")); },
       "missing field `pages`"},
      {"Pages",
       [] {
         return std::move(Bson()
                              .oid("_id", kId)
                              .oid("novel_id", kId)
                              .str("chapter", "1")
                              .arr("Pages", Bson::array()));
       },
       "missing field `pages`"},
      {"no _id, no pages",
       [] { return std::move(Bson().oid("novel_id", kId).str("chapter", "1")); },
       "missing field `_id`"},
      {"no _id, volume text", [] { return std::move(Bson().str("volume", "1")); },
       "invalid type: string \"1\", expected i32"},
      {"title null", add([](Bson& b) { b.null("title"); }),
       "invalid type: unit value, expected a string"},
      {"chapter int", [] { return std::move(Bson().i32("chapter", 12)); },
       "invalid type: integer `12`, expected a string"},
      {"chapter int64", [] { return std::move(Bson().i64("chapter", 12)); },
       "invalid type: integer `12`, expected a string"},
      {"chapter double", [] { return std::move(Bson().dbl("chapter", 1.5)); },
       "invalid type: floating point `1.5`, expected a string"},
      {"chapter null", [] { return std::move(Bson().null("chapter")); },
       "invalid type: unit value, expected a string"},
      {"page null",
       [] { return std::move(Bson().arr("pages", Bson::array().str("", "a").null(""))); },
       "invalid type: unit value, expected a string"},
      {"novel_id bad text", [] { return std::move(Bson().str("novel_id", "xyz")); },
       "invalid value: string \"xyz\", expected 24-character, big-endian hex string"},
      {"paidUntil twice", add([](Bson& b) { b.null("paidUntil").null("paidUntil"); }),
       "duplicate field `paidUntil`"},
      {"volume too big", add([](Bson& b) { b.i64("volume", -(1LL << 32)); }),
       "invalid value: integer `-4294967296`, expected i32"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<MangaChapter>(c.doc()), c.error) << c.what;

  // Keys outside the manga table are skipped whatever they hold. "content" even appears twice,
  // once as a nested document, and raises neither a type nor a duplicate error.
  Bson skipped = manga_base();
  skipped.str("content", "x")
      .doc("content", Bson().doc("a", Bson().arr("b", Bson::array().i32("", 1))))
      .i32("novelId", 1);
  EXPECT_EQ(error_of<MangaChapter>(skipped), "<read>");
  // A 32-bit integer is accepted for the 64-bit views member.
  Bson views = manga_base();
  views.i32("views", 5);
  EXPECT_EQ(MangaChapter::deserialize(views.get())->views, 5);
}

}  // namespace
}  // namespace models
