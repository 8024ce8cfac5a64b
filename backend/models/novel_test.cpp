/*
 * Checks how a novel and its nested records are read from BSON: defaults, key order, duplicates,
 * conversions and the exact text of the errors. Small helpers build a document from lambdas;
 * with() starts from a readable novel, in_place() from an empty document whose first value stands
 * where a nested record would. Case tables pair such a builder with the expected error, and a loop
 * runs them, naming the case when it fails. Error texts are compared whole, so a change of wording
 * in a reader shows up here.
 */
#include "backend/models/novel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "backend/models/chapter_number.hpp"
#include "backend/models/test_bson.hpp"

namespace models {
namespace {

using testing::Bson;
using testing::first_value;

// 24 hex digits, which make the 12 bytes of an ObjectId. The binary case in ObjectIdConversions
// spells out the same bytes, so the two must change together.
constexpr char kId[] = "0123456789abcdef01234567";
// Differs from kId so that a relation's id cannot be mistaken for the novel's own.
constexpr char kOther[] = "aaaaaaaaaaaaaaaaaaaaaaaa";

// Dereferences the parse result unchecked, so the argument must be 24 valid hex digits. Use it for
// expected values only, not for input that is meant to fail.
ObjectId id(const char* hex) {
  return *ObjectId::from_hex(hex);
}

// Holds just the three required keys, so whatever else a test sees in the result comes from
// defaults or from keys it added. The chain works on a temporary, which is moved into the return
// value before it dies.
Bson base() {
  return std::move(Bson().oid("_id", kId).str("title", "T").str("type", "novel"));
}

// Adds after the keys of base(), so adding `_id`, `title` or `type` here makes a duplicate. Some
// cases want exactly that; tests that need another `_id` have to start from an empty document
// instead.
Bson with(const std::function<void(Bson&)>& add) {
  Bson b = base();
  add(b);
  return b;
}

// A read that succeeds yields "<read>", which matches no expected error, so a case that ought to
// fail but reads is reported as a plain text mismatch instead of touching an error that is not
// there.
std::string error_of(const Bson& doc) {
  auto r = Novel::deserialize(doc.get());
  return r ? std::string("<read>") : r.error();
}

// The expected novel is default-constructed and given the three required members, so the
// comparison covers the initial value of the other members as well. The document is a temporary
// that is gone by the time `r` is inspected, which works because the members own their text.
TEST(Novel, OnlyRequiredKeysGiveDefaults) {
  auto r = Novel::deserialize(base().get());
  ASSERT_TRUE(r) << r.error();
  Novel want;
  want.id = id(kId);
  want.title = "T";
  want.type = "novel";
  EXPECT_EQ(*r, want);
  EXPECT_EQ(r->ratings, Ratings{});
  EXPECT_FALSE(r->release_year);
  EXPECT_FALSE(r->created_at);
}

// Each part adds one top-level key, so the parts can be played forwards or backwards. Several
// numbers are stored in another kind than their member on purpose: `views` as int32 for an int64,
// `chapters` as int64 for an int32, `rating` as int32 for a double, `status` as a number for text.
Bson full_novel(bool reversed) {
  std::vector<std::function<void(Bson&)>> parts = {
      [](Bson& b) { b.oid("_id", kId); },
      [](Bson& b) { b.str("title", "A Title"); },
      [](Bson& b) { b.str("type", "manga"); },
      [](Bson& b) { b.str("alt", "alt"); },
      [](Bson& b) { b.str("coverUrl", "http://c/x.png"); },
      [](Bson& b) { b.boolean("blurCover", true); },
      [](Bson& b) { b.str("description", "desc"); },
      [](Bson& b) { b.str("author", "au"); },
      [](Bson& b) { b.str("artist", "ar"); },
      [](Bson& b) { b.i32("status", 2); },
      [](Bson& b) { b.str("releaseYear", "2019"); },
      [](Bson& b) { b.str("ageRating", "13+"); },
      [](Bson& b) { b.arr("alternativeTitles", Bson::array().str("", "x").str("", "y")); },
      [](Bson& b) { b.arr("genres", Bson::array().str("", "g")); },
      [](Bson& b) { b.arr("tags", Bson::array()); },
      [](Bson& b) { b.i32("views", 9); },
      [](Bson& b) { b.i64("chapters", 7); },
      [](Bson& b) { b.i32("rating", 4); },
      [](Bson& b) {
        // The single vote has only its required `rating`, so reading it also exercises absent
        // optional keys two levels down.
        b.doc("ratings", Bson()
                             .dbl("average", 4.5)
                             .i32("count", 2)
                             .arr("votes", Bson::array().doc("", Bson().i32("rating", 5))));
      },
      [](Bson& b) {
        b.arr("badges", Bson::array().doc("", Bson().str("type", "hot").date("awardedAt", 5)));
      },
      [](Bson& b) {
        b.arr("awards",
              Bson::array().doc(
                  "", Bson().i32("year", 2020).str("category", "c").str("categoryName", "n")));
      },
      [](Bson& b) { b.boolean("isPollWinner", true); },
      [](Bson& b) { b.boolean("isStaffPick", true); },
      [](Bson& b) {
        b.arr("relations",
              Bson::array().doc("", Bson().oid("novelId", kOther).str("relationType", "sequel")));
      },
      [](Bson& b) { b.date("createdAt", -1); },
      [](Bson& b) { b.date("updatedAt", 1700000000000); },
  };
  Bson b;
  // Only the top-level order is turned round; the keys inside nested documents and the elements of
  // arrays keep their order, since array order is part of the value.
  if (reversed) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) (*it)(b);
  } else {
    for (auto& p : parts) p(b);
  }
  return b;
}

TEST(Novel, AllKeysInAnyOrderGiveTheSameNovel) {
  auto forward = Novel::deserialize(full_novel(false).get());
  auto backward = Novel::deserialize(full_novel(true).get());
  ASSERT_TRUE(forward) << forward.error();
  ASSERT_TRUE(backward) << backward.error();
  // Once the two novels are equal, the checks below need to look at only one of them. Without
  // those checks, two reads that went wrong in the same way would still pass.
  EXPECT_EQ(*forward, *backward);
  const Novel& n = *forward;
  EXPECT_EQ(n.type, "manga");
  EXPECT_TRUE(n.blur_cover);
  // Stored as int32 2 and kept as its decimal text.
  EXPECT_EQ(n.status, "2");
  EXPECT_EQ(n.release_year, "2019");
  EXPECT_EQ(n.alternative_titles, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(n.views, 9);
  EXPECT_EQ(n.chapters, 7);
  EXPECT_EQ(n.rating, 4.0);
  EXPECT_EQ(n.ratings.average, 4.5);
  ASSERT_EQ(n.ratings.votes.size(), 1u);
  EXPECT_EQ(n.ratings.votes[0].rating, 5);
  ASSERT_EQ(n.badges.size(), 1u);
  EXPECT_EQ(n.badges[0].awarded_at, DateTime{5});
  ASSERT_EQ(n.awards.size(), 1u);
  EXPECT_EQ(n.awards[0].category_name, "n");
  // The award was stored without `icon`, so the optional must be empty and not hold an empty
  // string.
  EXPECT_FALSE(n.awards[0].icon);
  ASSERT_EQ(n.relations.size(), 1u);
  EXPECT_EQ(n.relations[0].novel_id, id(kOther));
  // Date-times count milliseconds from the Unix epoch and may be negative: -1 is one millisecond
  // before 1970.
  EXPECT_EQ(n.created_at, DateTime{-1});
  EXPECT_EQ(n.updated_at, DateTime{1700000000000});
}

// The document is given as a function, so it is built only when the loop reaches its case, and one
// table can mix documents made in different ways.
struct ErrorCase {
  const char* what;
  std::function<Bson()> doc;
  std::string error;
};

// Presence and precedence: the first failure in document order wins, then the first
// absent required key in declaration order.
TEST(Novel, PresenceAndPrecedence) {
  // Keys are handled as they are met, and absence is checked only after the last one. So {"views":
  // "5"} reports the bad number although `_id` is absent, and a second `title` is reported before
  // the absent `_id`. The duplicate check comes before conversion: a second `title` holding int32
  // 1 is a duplicate, not a wrong kind. A null also counts as an occurrence, so null and then a
  // date for `createdAt` is a duplicate. Key names are compared with case, so `Title` does not
  // stand in for `title`.
  const ErrorCase cases[] = {
      {"nothing", [] { return Bson(); }, "missing field `_id`"},
      {"only _id", [] { return std::move(Bson().oid("_id", kId)); }, "missing field `title`"},
      {"no type", [] { return std::move(Bson().oid("_id", kId).str("title", "T")); },
       "missing field `type`"},
      {"Title is another key",
       [] { return std::move(Bson().oid("_id", kId).str("Title", "T").str("type", "x")); },
       "missing field `title`"},
      {"_ID is another key",
       [] { return std::move(Bson().oid("_ID", kId).str("title", "T").str("type", "x")); },
       "missing field `_id`"},
      {"duplicate title before a missing _id",
       [] { return std::move(Bson().str("title", "a").str("title", "b")); },
       "duplicate field `title`"},
      {"duplicate wins over the second value's kind",
       [] { return with([](Bson& b) { b.i32("title", 1); }); }, "duplicate field `title`"},
      {"duplicate optional after null",
       [] { return with([](Bson& b) { b.null("releaseYear").str("releaseYear", "2019"); }); },
       "duplicate field `releaseYear`"},
      {"duplicate createdAt after null",
       [] { return with([](Bson& b) { b.null("createdAt").date("createdAt", 1); }); },
       "duplicate field `createdAt`"},
      {"wrong kind before missing _id", [] { return std::move(Bson().str("views", "5")); },
       "invalid type: string \"5\", expected i64"},
      {"first wrong value wins", [] { return with([](Bson& b) { b.null("alt").null("author"); }); },
       "invalid type: unit value, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.doc()), c.error) << c.what;
}

// The unknown key `pages` comes three times with two kinds of value, which would be an error for a
// known key. The scope of the code value holds a `title` of int32 1; if the reader looked inside
// skipped values, it would report a duplicate or a wrong kind instead of keeping "T".
TEST(Novel, UnknownKeysAreSkippedHoweverOftenTheyCome) {
  Bson nested =
      std::move(Bson().doc("deep", Bson().arr("x", Bson::array().i32("", 1).doc("", Bson()))));
  Bson b = with([&](Bson& d) {
    d.doc("pages", nested)
        .doc("pages", nested)
        .str("pages", "x")
        .code_with_scope("novel_id", "f()", Bson().i32("title", 1));
  });
  auto r = Novel::deserialize(b.get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "T");
}

// Each value kind's conversion, through novel fields.
TEST(Novel, ValueKindErrors) {
  // Turns a step that adds one field into a builder of a whole document. The inner lambda copies
  // `add`, because the parameter is gone by the time the loop calls the builder.
  auto field = [](std::function<void(Bson&)> add) { return [add] { return with(add); }; };
  // Integers are tried one past each end of int32: 2147483648 and -2147483649 are the right kind
  // with a bad value, hence "invalid value" and not "invalid type". A double is refused for an
  // integer even when whole, as 7.0 is. Doubles print with the shortest digits that identify them
  // and without an exponent, so 2^63 ends in 6000.0 instead of 5808.0, and 5e-324 needs 323 zeros
  // before its 5. Kinds such as symbol, ObjectId and non-generic binary are described as a map.
  const ErrorCase cases[] = {
      {"text null", field([](Bson& b) { b.null("alt"); }),
       "invalid type: unit value, expected a string"},
      {"text int", field([](Bson& b) { b.i32("alt", 5); }),
       "invalid type: integer `5`, expected a string"},
      {"text negative int64", field([](Bson& b) { b.i64("alt", -7); }),
       "invalid type: integer `-7`, expected a string"},
      {"text double", field([](Bson& b) { b.dbl("alt", 2.5); }),
       "invalid type: floating point `2.5`, expected a string"},
      {"text bool", field([](Bson& b) { b.boolean("alt", true); }),
       "invalid type: boolean `true`, expected a string"},
      {"text array", field([](Bson& b) { b.arr("alt", Bson::array()); }),
       "invalid type: sequence, expected a string"},
      {"text document", field([](Bson& b) { b.doc("alt", Bson()); }),
       "invalid type: map, expected a string"},
      {"text symbol", field([](Bson& b) { b.symbol("alt", "s"); }),
       "invalid type: map, expected a string"},
      {"text ObjectId", field([](Bson& b) { b.oid("author", kId); }),
       "invalid type: map, expected a string"},
      {"text binary 4", field([](Bson& b) { b.binary("alt", 4, "ab"); }),
       "invalid type: map, expected a string"},
      {"text binary 0 not UTF-8", field([](Bson& b) { b.binary("alt", 0, "\xff"); }),
       "invalid value: byte array, expected a string"},
      {"i32 from big int64", field([](Bson& b) { b.i64("chapters", 2147483648); }),
       "invalid value: integer `2147483648`, expected i32"},
      {"i32 from small int64", field([](Bson& b) { b.i64("chapters", -2147483649); }),
       "invalid value: integer `-2147483649`, expected i32"},
      {"i32 from double", field([](Bson& b) { b.dbl("chapters", 7.0); }),
       "invalid type: floating point `7.0`, expected i32"},
      {"i32 from 1e23", field([](Bson& b) { b.dbl("chapters", 1e23); }),
       "invalid type: floating point `100000000000000000000000.0`, expected i32"},
      {"i32 from 2^63", field([](Bson& b) { b.dbl("chapters", 9223372036854775808.0); }),
       "invalid type: floating point `9223372036854776000.0`, expected i32"},
      {"i32 from 5e-324", field([](Bson& b) { b.dbl("chapters", 5e-324); }),
       "invalid type: floating point `0." + std::string(323, '0') + "5`, expected i32"},
      {"i64 from -0.0", field([](Bson& b) { b.dbl("views", -0.0); }),
       "invalid type: floating point `-0.0`, expected i64"},
      {"i32 from null", field([](Bson& b) { b.null("chapters"); }),
       "invalid type: unit value, expected i32"},
      {"i64 from text", field([](Bson& b) { b.str("views", "5"); }),
       "invalid type: string \"5\", expected i64"},
      {"i64 from double", field([](Bson& b) { b.dbl("views", 1.0); }),
       "invalid type: floating point `1.0`, expected i64"},
      {"f64 from bool", field([](Bson& b) { b.boolean("rating", false); }),
       "invalid type: boolean `false`, expected f64"},
      {"f64 from null", field([](Bson& b) { b.null("rating"); }),
       "invalid type: unit value, expected f64"},
      {"bool from int", field([](Bson& b) { b.i32("blurCover", 1); }),
       "invalid type: integer `1`, expected a boolean"},
      {"bool from text", field([](Bson& b) { b.str("isStaffPick", "true"); }),
       "invalid type: string \"true\", expected a boolean"},
      {"list from text", field([](Bson& b) { b.str("genres", "x"); }),
       "invalid type: string \"x\", expected a sequence"},
      {"list from null", field([](Bson& b) { b.null("tags"); }),
       "invalid type: unit value, expected a sequence"},
      {"list from document", field([](Bson& b) { b.doc("tags", Bson()); }),
       "invalid type: map, expected a sequence"},
      {"list with null", field([](Bson& b) { b.arr("genres", Bson::array().null("")); }),
       "invalid type: unit value, expected a string"},
      {"list with a number",
       field([](Bson& b) { b.arr("genres", Bson::array().str("", "a").i32("", 3)); }),
       "invalid type: integer `3`, expected a string"},
      {"date from text", field([](Bson& b) { b.str("createdAt", "2020-01-01T00:00:00Z"); }),
       "expecting DateTime"},
      {"date from int64", field([](Bson& b) { b.i64("updatedAt", 5); }), "expecting DateTime"},
      {"date from ObjectId", field([](Bson& b) { b.oid("updatedAt", kId); }), "expecting DateTime"},
      {"date from a bad $date",
       field([](Bson& b) { b.doc("createdAt", Bson().str("$date", "yesterday")); }),
       "expecting DateTime"},
      {"date from a $date with more keys",
       field([](Bson& b) { b.doc("createdAt", Bson().i64("$date", 1).i32("x", 1)); }),
       "expecting DateTime"},
      {"record from null", field([](Bson& b) { b.null("ratings"); }),
       "invalid type: unit value, expected struct Ratings"},
      {"record from text", field([](Bson& b) { b.str("ratings", "x"); }),
       "invalid type: string \"x\", expected struct Ratings"},
      {"record from generic binary", field([](Bson& b) { b.binary("ratings", 0, "xy"); }),
       "invalid type: byte array, expected struct Ratings"},
      {"status null", field([](Bson& b) { b.null("status"); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"status double", field([](Bson& b) { b.dbl("status", 2.0); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"status big int64", field([](Bson& b) { b.i64("status", 3000000000); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"status document", field([](Bson& b) { b.doc("status", Bson()); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"release year double", field([](Bson& b) { b.dbl("releaseYear", 2019.0); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"release year bool", field([](Bson& b) { b.boolean("releaseYear", false); }),
       "data did not match any variant of untagged enum StringOrInt"},
      {"escaped string in the description",
       field([](Bson& b) { b.str("views", std::string("q\"b\\t\tn\n\0\x01\xc3\xa9", 12)); }),
       "invalid type: string \"q\\\"b\\\\t\\tn\\n\\0\\u{1}\xc3\xa9\", expected i64"},
  };
  // The last case puts characters that need escaping into a text value. Its explicit length of 12
  // bytes is needed because the text contains a zero byte, at which a plain C string would end. In
  // the message the quote, backslash, tab, newline, zero and control byte 1 appear escaped, while
  // the two-byte UTF-8 letter at the end stays as it is.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.doc()), c.error) << c.what;
}

// An ObjectId can be stored in five accepted forms, and all of them must give the same id. The
// second half lists near misses of these forms with the message for each.
TEST(Novel, ObjectIdConversions) {
  // The digits of kId in upper case; equality with id(kId) shows that the case of hex digits does
  // not matter.
  const std::string upper = "0123456789ABCDEF01234567";
  struct Ok {
    const char* what;
    std::function<void(Bson&)> add;
  };
  const Ok ok[] = {
      {"ObjectId", [](Bson& b) { b.oid("_id", kId); }},
      {"lower-case hex", [](Bson& b) { b.str("_id", kId); }},
      {"upper-case hex", [&](Bson& b) { b.str("_id", upper); }},
      {"generic binary of 12 bytes",
       [](Bson& b) {
         // The same 12 bytes that kId writes as hex, in the same order. Generic binary is taken as
         // the raw id, so its length must be exactly 12; the 11-byte case below fails.
         b.binary("_id", 0, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67", 12));
       }},
      {"$oid document", [](Bson& b) { b.doc("_id", Bson().str("$oid", kId)); }},
  };
  for (const auto& c : ok) {
    // Starts empty because base() already has an `_id`, and a second one would fail as a duplicate
    // before its form is looked at.
    Bson b;
    c.add(b);
    b.str("title", "T").str("type", "x");
    auto r = Novel::deserialize(b.get());
    // Must be an ASSERT, since the next line dereferences the result. The price is that the first
    // form to fail ends the test, skipping the remaining ones.
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->id, id(kId)) << c.what;
  }
  // The document has `_id` and nothing else. The absent `title` and `type` do not disturb the
  // expected messages, because the bad id fails while the keys are still being read.
  auto id_case = [](std::function<void(Bson&)> add) {
    return [add] {
      Bson b;
      add(b);
      return b;
    };
  };
  // Text must have exactly 24 hex digits, so 23 digits fail, and so do 24 characters that start
  // with a g. A document counts as an id only when `$oid` is its sole key; with another key beside
  // it, the message prints the whole document. Date-times and non-generic binary are printed in
  // their extended JSON form, which is why the bytes "ab" show up as base64 "YWI=". The doubled
  // "expected expecting" is the exact text to match.
  const ErrorCase bad[] = {
      {"null", id_case([](Bson& b) { b.null("_id"); }),
       "invalid type: unit value, expected expecting an ObjectId"},
      {"int", id_case([](Bson& b) { b.i32("_id", 5); }),
       "invalid type: integer `5`, expected expecting an ObjectId"},
      {"array", id_case([](Bson& b) { b.arr("_id", Bson::array()); }),
       "invalid type: sequence, expected expecting an ObjectId"},
      {"short text", id_case([](Bson& b) { b.str("_id", "abc"); }),
       "invalid value: string \"abc\", expected 24-character, big-endian hex string"},
      {"23 digits", id_case([](Bson& b) { b.str("_id", "0123456789abcdef0123456"); }),
       "invalid value: string \"0123456789abcdef0123456\", expected 24-character, big-endian hex "
       "string"},
      {"a g", id_case([](Bson& b) { b.str("_id", "g123456789abcdef01234567"); }),
       "invalid value: string \"g123456789abcdef01234567\", expected 24-character, big-endian hex "
       "string"},
      {"11 bytes", id_case([](Bson& b) { b.binary("_id", 0, "01234567890"); }),
       "invalid length 11, expected 12 bytes"},
      {"other document", id_case([](Bson& b) { b.doc("_id", Bson().i32("id", 1)); }),
       "expected map containing extended-JSON formatted ObjectId, instead found { \"id\": 1 }"},
      {"$oid of bad text", id_case([](Bson& b) { b.doc("_id", Bson().str("$oid", "abc")); }),
       "invalid value: string \"abc\", expected 24-character, big-endian hex string"},
      {"$oid with a second key",
       id_case([](Bson& b) { b.doc("_id", Bson().str("$oid", kId).i32("x", 1)); }),
       "expected map containing extended-JSON formatted ObjectId, instead found { \"$oid\": "
       "\"0123456789abcdef01234567\", \"x\": 1 }"},
      {"date-time", id_case([](Bson& b) { b.date("_id", 0); }),
       "expected map containing extended-JSON formatted ObjectId, instead found { \"$date\": { "
       "\"$numberLong\": \"0\" } }"},
      {"binary 4", id_case([](Bson& b) { b.binary("_id", 4, "ab"); }),
       "expected map containing extended-JSON formatted ObjectId, instead found { \"$binary\": { "
       "\"subType\": \"04\", "
       "\"base64\": \"YWI=\" } }"},
  };
  for (const auto& c : bad) EXPECT_EQ(error_of(c.doc()), c.error) << c.what;
}

TEST(Novel, NumberAndTextConversions) {
  // A failed read is recorded by the EXPECT and then gives a default Novel, so the lines below can
  // use a member directly and the test goes on to the remaining conversions.
  auto read = [](std::function<void(Bson&)> add) {
    auto r = Novel::deserialize(with(add).get());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Novel{};
  };
  EXPECT_EQ(read([](Bson& b) { b.i32("views", 9); }).views, 9);
  // 2^40 does not fit in 32 bits, so this shows that `views` keeps the full int64 width.
  EXPECT_EQ(read([](Bson& b) { b.i64("views", 1LL << 40); }).views, 1LL << 40);
  // The lowest int32 still fits; one less is refused in ValueKindErrors. The expected value is
  // written as -2147483647 - 1 because 2147483648 by itself does not fit in a 32-bit int.
  EXPECT_EQ(read([](Bson& b) { b.i64("chapters", -2147483648LL); }).chapters, -2147483647 - 1);
  EXPECT_EQ(read([](Bson& b) { b.i64("rating", 3); }).rating, 3.0);
  EXPECT_EQ(read([](Bson& b) { b.str("status", "Ongoing"); }).status, "Ongoing");
  EXPECT_EQ(read([](Bson& b) { b.i32("status", -5); }).status, "-5");
  EXPECT_EQ(read([](Bson& b) { b.i64("status", 7); }).status, "7");
  // Generic binary that holds valid UTF-8 is accepted wherever text is; here it goes through the
  // reader that `status` has of its own.
  EXPECT_EQ(read([](Bson& b) { b.binary("status", 0, "ok"); }).status, "ok");
  EXPECT_EQ(read([](Bson& b) { b.i32("releaseYear", 2019); }).release_year, "2019");
  // Null is fine for an optional key and means the same as leaving it out. For a defaulted key
  // such as `alt` it is an error.
  EXPECT_EQ(read([](Bson& b) { b.null("releaseYear"); }).release_year, std::nullopt);
  EXPECT_EQ(read([](Bson& b) { b.binary("alt", 0, "caf\xc3\xa9"); }).alt, "caf\xc3\xa9");
  // The length of 3 is given on both sides so that the zero byte in the middle is compared too;
  // text must not be cut there.
  EXPECT_EQ(read([](Bson& b) { b.str("alt", std::string("a\0b", 3)); }).alt,
            std::string("a\0b", 3));
  EXPECT_EQ(read([](Bson& b) { b.null("createdAt"); }).created_at, std::nullopt);
  // A `$date` document is accepted in several shapes. In this one the milliseconds are a decimal
  // text under `$numberLong`, sign included.
  EXPECT_EQ(read([](Bson& b) {
              b.doc("createdAt", Bson().doc("$date", Bson().str("$numberLong", "-1")));
            }).created_at,
            DateTime{-1});
  // One and a half seconds after the epoch are 1500 ms, so the fraction of the second has to
  // survive.
  EXPECT_EQ(read([](Bson& b) {
              b.doc("createdAt", Bson().str("$date", "1970-01-01T00:00:01.5Z"));
            }).created_at,
            DateTime{1500});
  // 01:00 at offset +01:00 is midnight UTC on 1 January 2020, that is 1577836800 seconds; ignoring
  // the offset would give a value 3600000 ms larger.
  EXPECT_EQ(read([](Bson& b) {
              b.doc("createdAt", Bson().str("$date", "2020-01-01T01:00:00+01:00"));
            }).created_at,
            DateTime{1577836800000});
  // A bare int64 is accepted inside `$date`, although an int64 directly in the place of a date is
  // refused.
  EXPECT_EQ(read([](Bson& b) { b.doc("createdAt", Bson().i64("$date", 1234)); }).created_at,
            DateTime{1234});
  EXPECT_EQ(read([](Bson& b) { b.arr("genres", Bson::array()); }).genres,
            std::vector<std::string>{});
}

// The status and release-year readers on every kind of stored value. Each reads into a member
// that still holds an earlier text, which the read must replace.
TEST(Novel, StatusAndReleaseYearReaders) {
  // One text serves every failure, because neither reader says which kind it met: a bad double and
  // a bad document look alike.
  constexpr char kMismatch[] = "data did not match any variant of untagged enum StringOrInt";
  struct ReaderCase {
    const char* what;
    std::function<void(Bson&)> add;
    const char* text;  // what both read; nullptr: both fail with kMismatch
  };
  // Numbers are accepted by range and not by width: the int64 2147483647 reads, while 2147483648
  // does not. A double fails even when whole, as 2019.0 does. Text is passed through untouched, so
  // "007" keeps its zeros and an empty text is a value of its own, not an absence. Only generic
  // binary can be text, and only if it is UTF-8.
  const ReaderCase cases[] = {
      {"text", [](Bson& b) { b.str("v", "Ongoing"); }, "Ongoing"},
      {"empty text", [](Bson& b) { b.str("v", ""); }, ""},
      {"digits stay text", [](Bson& b) { b.str("v", "007"); }, "007"},
      {"int32", [](Bson& b) { b.i32("v", -5); }, "-5"},
      {"int32 min", [](Bson& b) { b.i32("v", -2147483647 - 1); }, "-2147483648"},
      {"int64 in range", [](Bson& b) { b.i64("v", 2147483647); }, "2147483647"},
      {"int64 past the range", [](Bson& b) { b.i64("v", 2147483648LL); }, nullptr},
      {"whole double", [](Bson& b) { b.dbl("v", 2019.0); }, nullptr},
      {"boolean", [](Bson& b) { b.boolean("v", true); }, nullptr},
      {"generic binary of UTF-8", [](Bson& b) { b.binary("v", 0, "caf\xc3\xa9"); }, "caf\xc3\xa9"},
      {"generic binary not UTF-8", [](Bson& b) { b.binary("v", 0, "\xff"); }, nullptr},
      {"binary of another subtype", [](Bson& b) { b.binary("v", 0x80, "ok"); }, nullptr},
      {"document", [](Bson& b) { b.doc("v", Bson().str("a", "b")); }, nullptr},
      {"array", [](Bson& b) { b.arr("v", Bson::array().str("", "a")); }, nullptr},
  };
  for (const auto& c : cases) {
    Bson h;
    c.add(h);
    // Both targets start with a text that no case stores, so a reader that reports success without
    // writing is caught. After a failure only the error is checked; what the target then holds is
    // left open.
    std::string status = "earlier";
    std::optional<std::string> year = "earlier";
    auto s = deserialize_status(first_value(h), status);
    auto y = deserialize_release_year(first_value(h), year);
    // Both readers must agree on every case in the table. Null is the one value on which they
    // differ, so it is tested separately below.
    if (c.text) {
      ASSERT_TRUE(s) << c.what << ": " << s.error();
      ASSERT_TRUE(y) << c.what << ": " << y.error();
      EXPECT_EQ(status, c.text) << c.what;
      EXPECT_EQ(year, c.text) << c.what;
    } else {
      EXPECT_EQ(s ? std::string("<read>") : s.error(), kMismatch) << c.what;
      EXPECT_EQ(y ? std::string("<read>") : y.error(), kMismatch) << c.what;
    }
  }
  // Null is no release year, and no status.
  Bson null;
  null.null("v");
  std::string status;
  std::optional<std::string> year = "earlier";
  auto s = deserialize_status(first_value(null), status);
  EXPECT_EQ(s ? std::string("<read>") : s.error(), kMismatch);
  // The year held "earlier" before the call, so an empty result proves that null clears an old
  // value and does not merely leave the target alone.
  ASSERT_TRUE(deserialize_release_year(first_value(null), year));
  EXPECT_EQ(year, std::nullopt);
}

// The nested records, each read from the value in its place.
struct NestedCase {
  const char* what;
  std::function<Bson()> holder;  // a document whose first value is the record's place
  std::string error;             // empty: reads
};

// R cannot be deduced from the arguments and has to be named by the caller. A case with an empty
// error only has to read; its values are not compared, so tests that care about values read once
// more themselves. The holder is a named local so that its bytes outlive the read.
template <class R>
void run_nested(const NestedCase& c) {
  Bson h = c.holder();
  auto r = R::deserialize(first_value(h));
  if (c.error.empty()) {
    EXPECT_TRUE(r) << c.what << ": " << r.error();
  } else {
    EXPECT_EQ(r ? std::string("<read>") : r.error(), c.error) << c.what;
  }
}

// Unlike with(), starts from an empty document, so the value added first is the one that
// first_value() picks. The key under which it is added plays no part in the result.
Bson in_place(const std::function<void(Bson&)>& add) {
  Bson b;
  add(b);
  return b;
}

// Leaves `votes` empty, so comparing with the result also checks that no vote was read.
Ratings make_ratings(double average, std::int32_t count) {
  Ratings r;
  r.average = average;
  r.count = count;
  return r;
}

TEST(Ratings, FormsAndDefaults) {
  // On a failed read, returns an average of -1, which no case here expects. Returning a plain
  // Ratings{} would let the cases that expect the defaults pass their comparison.
  auto ratings = [](std::function<void(Bson&)> add) {
    auto r = Ratings::deserialize(first_value(in_place(add)));
    EXPECT_TRUE(r) << r.error();
    if (r) return *r;
    Ratings bad;
    bad.average = -1;
    return bad;
  };
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson()); }), Ratings{});
  // An array fills the fields by position, and positions past its end count as absent. With no
  // required field, even an empty array is a valid set of ratings.
  EXPECT_EQ(ratings([](Bson& b) { b.arr("r", Bson::array()); }), Ratings{});
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson().dbl("average", 4.5)); }), make_ratings(4.5, 0));
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson().i32("count", 3)); }), make_ratings(0, 3));
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson().i32("average", 4)); }).average, 4.0);
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson().i64("count", 3)); }).count, 3);
  EXPECT_EQ(ratings([](Bson& b) { b.arr("r", Bson::array().dbl("", 4.5).i32("", 2)); }),
            make_ratings(4.5, 2));
  // Positions 0 to 2 are average, count and votes. The null and the text after them lie past the
  // last field and are ignored, although neither would suit any of the three.
  EXPECT_EQ(ratings([](Bson& b) {
              b.arr(
                  "r",
                  Bson::array().dbl("", 1).i32("", 2).arr("", Bson::array()).null("").str("", "x"));
            }),
            make_ratings(1, 2));
  // `Average` differs in case and `total` is unknown, so both are skipped and the defaults remain.
  EXPECT_EQ(ratings([](Bson& b) { b.doc("r", Bson().dbl("Average", 1).i32("total", 2)); }),
            Ratings{});

  // A defaulted field may be absent but not null. The second `votes` is null and still reported as
  // a duplicate, since its value is not looked at. 1LL << 33 is 8589934592, a valid integer too
  // big for int32. Generic binary is refused here, even when empty, whereas other binary subtypes
  // read as a record without fields, as the SpecialValues tests show.
  const NestedCase bad[] = {
      {"average null", [] { return in_place([](Bson& b) { b.doc("r", Bson().null("average")); }); },
       "invalid type: unit value, expected f64"},
      {"count null", [] { return in_place([](Bson& b) { b.doc("r", Bson().null("count")); }); },
       "invalid type: unit value, expected i32"},
      {"count double",
       [] { return in_place([](Bson& b) { b.doc("r", Bson().dbl("count", 3.0)); }); },
       "invalid type: floating point `3.0`, expected i32"},
      {"count big",
       [] { return in_place([](Bson& b) { b.doc("r", Bson().i64("count", 1LL << 33)); }); },
       "invalid value: integer `8589934592`, expected i32"},
      {"votes null", [] { return in_place([](Bson& b) { b.doc("r", Bson().null("votes")); }); },
       "invalid type: unit value, expected a sequence"},
      {"votes date", [] { return in_place([](Bson& b) { b.doc("r", Bson().date("votes", 1)); }); },
       "invalid type: map, expected a sequence"},
      {"votes twice",
       [] {
         return in_place(
             [](Bson& b) { b.doc("r", Bson().arr("votes", Bson::array()).null("votes")); });
       },
       "duplicate field `votes`"},
      {"null", [] { return in_place([](Bson& b) { b.null("r"); }); },
       "invalid type: unit value, expected struct Ratings"},
      {"generic binary", [] { return in_place([](Bson& b) { b.binary("r", 0, ""); }); },
       "invalid type: byte array, expected struct Ratings"},
      {"a bad vote",
       [] {
         // The first vote is good; the second spells its key `userid`, which is skipped as unknown
         // and leaves the vote without a rating. One such element fails the ratings as a whole.
         return in_place([](Bson& b) {
           b.doc("r", Bson().arr("votes", Bson::array()
                                              .doc("", Bson().i32("rating", 1))
                                              .doc("", Bson().i32("userid", 1))));
         });
       },
       "missing field `rating`"},
  };
  for (const auto& c : bad) run_nested<Ratings>(c);
}

// Every special value in a record's place: the default ratings, or the record's first
// required field missing.
TEST(SpecialValues, InARecordsPlace) {
  // These kinds are neither a document nor an array, yet they are not refused as a wrong type:
  // each acts as a record in which none of the known keys is present. Null, text and generic
  // binary do not belong in this list, because they give an "invalid type" error.
  const std::function<void(Bson&)> specials[] = {
      [](Bson& b) { b.oid("v", kId); },
      [](Bson& b) { b.date("v", 0); },
      [](Bson& b) { b.timestamp("v", 1, 2); },
      [](Bson& b) { b.regex("v", "a.*", "i"); },
      [](Bson& b) { b.dbpointer("v", "db.coll", kId); },
      [](Bson& b) { b.code("v", "f()"); },
      [](Bson& b) {
        // The scope carries the keys that a vote, a badge and an award require. They must still be
        // reported as absent, which shows that a scope is not searched for fields.
        b.code_with_scope("v", "f()", Bson().i32("rating", 5).str("type", "t").i32("year", 1));
      },
      [](Bson& b) { b.symbol("v", "sym"); },
      [](Bson& b) { b.decimal128("v"); },
      [](Bson& b) { b.undefined("v"); },
      [](Bson& b) { b.min_key("v"); },
      [](Bson& b) { b.max_key("v"); },
      [](Bson& b) { b.binary("v", 4, "0123456789abcdef"); },
      [](Bson& b) { b.binary("v", 0x80, ""); },
  };
  // The cases have no names, so the index is printed instead; it counts from 0 in the order of the
  // list.
  for (std::size_t i = 0; i < std::size(specials); ++i) {
    Bson h = in_place(specials[i]);
    raw::Value v = first_value(h);
    auto ratings = Ratings::deserialize(v);
    ASSERT_TRUE(ratings) << i << ": " << ratings.error();
    EXPECT_EQ(*ratings, Ratings{}) << i;
    // Generic because every record type has its own result type. It turns success into a marker
    // that matches none of the expected errors.
    auto msg = [](auto r) { return r ? std::string("<read>") : r.error(); };
    // Each message names the first required row of the record's table. For a vote that is
    // `rating`, since `userId` stands before it but is optional.
    EXPECT_EQ(msg(Vote::deserialize(v)), "missing field `rating`") << i;
    EXPECT_EQ(msg(Award::deserialize(v)), "missing field `year`") << i;
    EXPECT_EQ(msg(Badge::deserialize(v)), "missing field `type`") << i;
    EXPECT_EQ(msg(Relation::deserialize(v)), "missing field `novelId`") << i;
  }
  // Through a whole novel: the ratings place takes the defaults, list elements fail.
  for (std::size_t i = 0; i < std::size(specials); ++i) {
    Bson n1;
    n1.oid("_id", kId).str("title", "T").str("type", "t");
    Bson arr = Bson::array();
    // The element is added under the name "v", while other arrays here use an empty name. Elements
    // are told apart by position, so the name does not affect the expected errors.
    specials[i](arr);
    n1.arr("badges", arr);
    EXPECT_EQ(error_of(n1), "missing field `type`") << i;
    Bson n2 = base();
    n2.arr("relations", arr);
    EXPECT_EQ(error_of(n2), "missing field `novelId`") << i;
    Bson n3 = base();
    // The vote sits two levels down, inside the ratings inside the novel. Its error comes out with
    // the same text as when a vote is read alone, with no path in front.
    n3.doc("ratings", Bson().arr("votes", arr));
    EXPECT_EQ(error_of(n3), "missing field `rating`") << i;
  }
}

// The other side of the rule for list elements: in the place of the ratings, a timestamp does not
// fail the novel, because a record without required fields can be made from defaults alone.
TEST(SpecialValues, RatingsPlaceOfANovel) {
  Bson b = base();
  b.timestamp("ratings", 7, 8);
  auto r = Novel::deserialize(b.get());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ratings, Ratings{});
}

TEST(Vote, FormsAndErrors) {
  auto place = [](std::function<void(Bson&)> add) { return [add] { return in_place(add); }; };
  // The length in an array error is the position of the first required element that is absent, not
  // the size of the array. An empty array passes position 0, the optional `userId`, and stops at
  // `rating`, so it reports length 1, just like an array that holds only the id. A null is
  // accepted for `userId` and `createdAt`, but undefined is not a date and fails.
  const NestedCase cases[] = {
      {"rating only", place([](Bson& b) { b.doc("v", Bson().i32("rating", 5)); }), ""},
      {"nulls",
       place([](Bson& b) { b.doc("v", Bson().null("userId").i32("rating", 5).null("createdAt")); }),
       ""},
      {"no rating",
       place([](Bson& b) { b.doc("v", Bson().oid("userId", kId).date("createdAt", 1)); }),
       "missing field `rating`"},
      {"empty", place([](Bson& b) { b.doc("v", Bson()); }), "missing field `rating`"},
      {"userId twice", place([](Bson& b) { b.doc("v", Bson().null("userId").oid("userId", kId)); }),
       "duplicate field `userId`"},
      {"createdAt text",
       place([](Bson& b) { b.doc("v", Bson().i32("rating", 1).str("createdAt", "2020")); }),
       "expecting DateTime"},
      {"createdAt undefined",
       place([](Bson& b) { b.doc("v", Bson().i32("rating", 1).undefined("createdAt")); }),
       "expecting DateTime"},
      {"array of id and rating",
       place([](Bson& b) { b.arr("v", Bson::array().oid("", kId).i32("", 5)); }), ""},
      {"array with nulls",
       place([](Bson& b) { b.arr("v", Bson::array().null("").i32("", 5).null("")); }), ""},
      {"empty array", place([](Bson& b) { b.arr("v", Bson::array()); }),
       "invalid length 1, expected struct Vote with 3 elements"},
      {"array of one", place([](Bson& b) { b.arr("v", Bson::array().oid("", kId)); }),
       "invalid length 1, expected struct Vote with 3 elements"},
      {"null", place([](Bson& b) { b.null("v"); }),
       "invalid type: unit value, expected struct Vote"},
      {"code with scope holding a rating twice", place([](Bson& b) {
         // Read as fields, the two ratings would be a duplicate; getting "missing field" proves
         // that the scope is not read at all.
         b.code_with_scope("v", "x", Bson().i32("rating", 1).i32("rating", 2));
       }),
       "missing field `rating`"},
  };
  for (const auto& c : cases) run_nested<Vote>(c);
  // Reads one of the cases again to check where the elements land, which run_nested() does not do:
  // null leaves `userId` empty, 5 becomes the rating, and the second null leaves `createdAt`
  // empty.
  auto r = Vote::deserialize(first_value(
      in_place([](Bson& b) { b.arr("v", Bson::array().null("").i32("", 5).null("")); })));
  ASSERT_TRUE(r);
  Vote want;
  want.rating = 5;
  EXPECT_EQ(*r, want);
}

TEST(AwardBadgeRelation, FormsAndErrors) {
  auto place = [](std::function<void(Bson&)> add) { return [add] { return in_place(add); }; };
  // Absent keys are named in table order, whichever keys are present: with only `category` stored,
  // the message names `year` and not `categoryName`. Errors met on the way come first, so a second
  // `icon` is reported although all three required keys are absent. An array of two stops at
  // position 2, `categoryName`, hence length 2.
  const NestedCase awards[] = {
      {"required only", place([](Bson& b) {
         b.doc("v", Bson().i32("year", 2020).str("category", "c").str("categoryName", "n"));
       }),
       ""},
      {"empty", place([](Bson& b) { b.doc("v", Bson()); }), "missing field `year`"},
      {"year only", place([](Bson& b) { b.doc("v", Bson().i32("year", 1)); }),
       "missing field `category`"},
      {"no categoryName",
       place([](Bson& b) { b.doc("v", Bson().i32("year", 1).str("category", "c")); }),
       "missing field `categoryName`"},
      {"no year, no categoryName", place([](Bson& b) { b.doc("v", Bson().str("category", "c")); }),
       "missing field `year`"},
      {"Year", place([](Bson& b) {
         b.doc("v", Bson().i32("Year", 1).str("category", "c").str("categoryName", "n"));
       }),
       "missing field `year`"},
      {"icon twice", place([](Bson& b) { b.doc("v", Bson().null("icon").str("icon", "i")); }),
       "duplicate field `icon`"},
      {"awardedAt twice",
       place([](Bson& b) { b.doc("v", Bson().null("awardedAt").null("awardedAt")); }),
       "duplicate field `awardedAt`"},
      {"year text", place([](Bson& b) { b.doc("v", Bson().str("year", "2020")); }),
       "invalid type: string \"2020\", expected i32"},
      {"year double", place([](Bson& b) { b.doc("v", Bson().dbl("year", 2020)); }),
       "invalid type: floating point `2020.0`, expected i32"},
      {"awardedAt int64", place([](Bson& b) { b.doc("v", Bson().i64("awardedAt", 1)); }),
       "expecting DateTime"},
      {"category ObjectId",
       place([](Bson& b) { b.doc("v", Bson().i32("year", 1).oid("category", kId)); }),
       "invalid type: map, expected a string"},
      {"array of three",
       place([](Bson& b) { b.arr("v", Bson::array().i32("", 1).str("", "c").str("", "n")); }), ""},
      {"array of seven", place([](Bson& b) {
         // The first five elements fill the five fields, with a null icon and a date of 3 ms. The
         // int32 0 and the null after them are past the end and are ignored.
         b.arr("v", Bson::array()
                        .i32("", 1)
                        .str("", "c")
                        .str("", "n")
                        .null("")
                        .date("", 3)
                        .i32("", 0)
                        .null(""));
       }),
       ""},
      {"array of two", place([](Bson& b) { b.arr("v", Bson::array().i32("", 1).str("", "c")); }),
       "invalid length 2, expected struct Award with 5 elements"},
      {"empty array", place([](Bson& b) { b.arr("v", Bson::array()); }),
       "invalid length 0, expected struct Award with 5 elements"},
      {"null", place([](Bson& b) { b.null("v"); }),
       "invalid type: unit value, expected struct Award"},
  };
  for (const auto& c : awards) run_nested<Award>(c);

  // A text in the place of a badge is not taken as shorthand for its `type`; inside an array of
  // one it is, because position 0 is `type`.
  const NestedCase badges[] = {
      {"type only", place([](Bson& b) { b.doc("v", Bson().str("type", "t")); }), ""},
      {"awardedAt null",
       place([](Bson& b) { b.doc("v", Bson().str("type", "t").null("awardedAt")); }), ""},
      {"type null", place([](Bson& b) { b.doc("v", Bson().null("type")); }),
       "invalid type: unit value, expected a string"},
      {"array of one", place([](Bson& b) { b.arr("v", Bson::array().str("", "t")); }), ""},
      {"empty array", place([](Bson& b) { b.arr("v", Bson::array()); }),
       "invalid length 0, expected struct Badge with 2 elements"},
      {"text", place([](Bson& b) { b.str("v", "t"); }),
       "invalid type: string \"t\", expected struct Badge"},
  };
  for (const auto& c : badges) run_nested<Badge>(c);

  // `addedAt` is last and optional, so an array of two is complete and an array of one fails at
  // position 1. A repeated `novelId` is a duplicate even though its second value, int32 1, could
  // not be an id. A `novelId` that is present but null is a wrong type, not an absent field.
  const NestedCase relations[] = {
      {"id and type",
       place([](Bson& b) { b.doc("v", Bson().oid("novelId", kId).str("relationType", "x")); }), ""},
      {"$oid", place([](Bson& b) {
         // The relation type is an empty text and still reads: required means that the key is
         // present, not that its value is non-empty.
         b.doc("v", Bson().doc("novelId", Bson().str("$oid", kId)).str("relationType", ""));
       }),
       ""},
      {"epoch", place([](Bson& b) {
         // Here the id is given as hex text and the date as an extended JSON document, so the
         // conversions tried on a novel's own fields are shown to work inside a nested record as
         // well.
         b.doc("v", Bson()
                        .str("novelId", kId)
                        .str("relationType", "x")
                        .doc("addedAt", Bson().doc("$date", Bson().str("$numberLong", "0"))));
       }),
       ""},
      {"empty", place([](Bson& b) { b.doc("v", Bson()); }), "missing field `novelId`"},
      {"type only", place([](Bson& b) { b.doc("v", Bson().str("relationType", "x")); }),
       "missing field `novelId`"},
      {"id only", place([](Bson& b) { b.doc("v", Bson().oid("novelId", kId)); }),
       "missing field `relationType`"},
      {"novelId null", place([](Bson& b) { b.doc("v", Bson().null("novelId")); }),
       "invalid type: unit value, expected expecting an ObjectId"},
      {"novelId int", place([](Bson& b) { b.doc("v", Bson().i32("novelId", 5)); }),
       "invalid type: integer `5`, expected expecting an ObjectId"},
      {"novelId {id}",
       place([](Bson& b) { b.doc("v", Bson().doc("novelId", Bson().i32("id", 1))); }),
       "expected map containing extended-JSON formatted ObjectId, instead found { \"id\": 1 }"},
      {"novelId twice",
       place([](Bson& b) { b.doc("v", Bson().oid("novelId", kId).i32("novelId", 1)); }),
       "duplicate field `novelId`"},
      {"addedAt twice",
       place([](Bson& b) { b.doc("v", Bson().null("addedAt").date("addedAt", 1)); }),
       "duplicate field `addedAt`"},
      {"addedAt text", place([](Bson& b) { b.doc("v", Bson().str("addedAt", "2020-01-01")); }),
       "expecting DateTime"},
      {"NovelId",
       place([](Bson& b) { b.doc("v", Bson().oid("NovelId", kId).str("relationType", "x")); }),
       "missing field `novelId`"},
      {"array of two", place([](Bson& b) { b.arr("v", Bson::array().oid("", kId).str("", "x")); }),
       ""},
      {"array with null",
       place([](Bson& b) { b.arr("v", Bson::array().oid("", kId).str("", "x").null("")); }), ""},
      {"array of five", place([](Bson& b) {
         b.arr("v", Bson::array().oid("", kId).str("", "x").null("").i32("", 1).i32("", 2));
       }),
       ""},
      {"array of one", place([](Bson& b) { b.arr("v", Bson::array().oid("", kId)); }),
       "invalid length 1, expected struct Relation with 3 elements"},
      {"empty array", place([](Bson& b) { b.arr("v", Bson::array()); }),
       "invalid length 0, expected struct Relation with 3 elements"},
      {"null", place([](Bson& b) { b.null("v"); }),
       "invalid type: unit value, expected struct Relation"},
  };
  for (const auto& c : relations) run_nested<Relation>(c);
}

TEST(Novel, ElementErrorsFailTheWholeNovel) {
  Bson b = base();
  // The first badge is good and the second has `kind` in place of `type`. A bad element is not
  // dropped from the list; it fails the novel, and the message does not say which element it was.
  b.arr("badges", Bson::array().doc("", Bson().str("type", "a")).doc("", Bson().str("kind", "b")));
  EXPECT_EQ(error_of(b), "missing field `type`");
  Bson c = base();
  // An ObjectId in the place of an award acts as a record without fields, so the error names
  // `year`, the first required key, although the award before it was complete.
  c.arr("awards", Bson::array()
                      .doc("", Bson().i32("year", 1).str("category", "c").str("categoryName", "n"))
                      .oid("", kId));
  EXPECT_EQ(error_of(c), "missing field `year`");
  Bson d = base();
  d.arr("relations", Bson::array().date("", 1));
  EXPECT_EQ(error_of(d), "missing field `novelId`");
  Bson e = base();
  // A null element is refused by its kind, unlike the ObjectId and the date above, which get as
  // far as the check for absent fields.
  e.arr("awards", Bson::array().null(""));
  EXPECT_EQ(error_of(e), "invalid type: unit value, expected struct Award");
}

}  // namespace
}  // namespace models
