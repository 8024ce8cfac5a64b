/*
 * Feeds hand-built and builder-made BSON bytes to the record readers and the raw cursor and checks
 * what comes back. The string helpers nest: values go into elements, elements into a body, and the
 * document helper adds the framing, so a test can spoil a chosen byte or length. One test expects
 * a fixed error prefix for broken framing, one nests far deeper than a call stack should follow,
 * one cuts and alters a rich document byte by byte, and the last checks the wording used for found
 * values.
 */
#include "backend/models/raw_bson.hpp"

#include <gtest/gtest.h>

#include "backend/models/chapter.hpp"
#include "backend/models/novel.hpp"
#include "backend/models/test_bson.hpp"

namespace models {
namespace {

// Hand-made bytes, for documents that no well-behaved encoder writes.
std::string le32(std::int64_t v) {
  // The cast wraps modulo 2^32, so negative lengths can be written too: -1 becomes FF FF FF FF.
  std::uint32_t u = static_cast<std::uint32_t>(v);
  return {char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24 & 0xFF)};
}
std::string doc(const std::string& body) {
  // The prefix counts its own four bytes and the closing zero, hence 5 more than the body: an
  // empty body gives 05 00 00 00 00.
  return le32(std::int64_t(body.size()) + 5) + body + '\0';
}
std::string el(char type, const std::string& key, const std::string& value) {
  return std::string(1, type) + key + '\0' + value;
}
std::string str(const std::string& s) {
  // BSON counts the trailing zero in a string's length, so "T" is stored as length 2, then T, then
  // 0. Zero bytes inside the text are counted and kept.
  return le32(std::int64_t(s.size()) + 1) + s + '\0';
}
const std::string kOid("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67", 12);
// Must stay below kOid: globals of one file are initialised in order of definition, and this one
// copies its bytes.
const std::string kBase = el(7, "_id", kOid) + el(2, "title", str("T")) + el(2, "type", str("x"));

common::Expected<Novel> read(const std::string& bytes) {
  return Novel::deserialize(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(RawBson, HandMadeDocumentReads) {
  // The explicit length 3 keeps the zero byte in the middle, where a plain literal would end after
  // "a".
  auto r = read(doc(kBase + el(2, "alt", str(std::string("a\0b", 3)))));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->alt, std::string("a\0b", 3));
}

TEST(RawBson, MalformedBytesFailWithTheCodecsError) {
  const std::string cws_ok = le32(4 + 6 + 5) + str("f()") + doc("");
  // Most cases append one bad element to the readable kBase. Keys such as "zzz" show that a field
  // the record does not read is still checked. In "string without zero" the length 2 promises one
  // character and a zero, but the second byte is "b"; a length of 0 is refused because even an
  // empty string counts its trailing zero.
  const std::pair<const char*, std::string> cases[] = {
      {"empty buffer", ""},
      {"four bytes", le32(4)},
      {"length past the buffer", le32(100) + kBase + '\0'},
      {"length short of the buffer", le32(10) + kBase + '\0'},
      {"no closing zero", doc(kBase).substr(0, doc(kBase).size() - 1) + "\x01"},
      {"unknown type", doc(kBase + el(0x14, "zzz", ""))},
      {"end marker inside", doc(kBase + std::string(1, '\0') + el(2, "alt", str("x")))},
      {"key without end", doc(kBase + "\x02"
                                      "abc")},
      {"key not UTF-8", doc(kBase + el(2, "\xff", str("x")))},
      {"known text not UTF-8", doc(kBase + el(2, "alt", str("\xc3")))},
      {"overlong NUL in a text", doc(kBase + el(2, "alt", str("a\xc0\x80")))},
      {"surrogate in a text", doc(kBase + el(2, "alt", str("\xed\xa0\x80")))},
      {"skipped text not UTF-8", doc(kBase + el(2, "zzz", str("\xc3(")))},
      {"deep skipped text not UTF-8",
       doc(kBase + el(3, "zzz", doc(el(4, "a", doc(el(2, "0", str("\xff")))))))},
      {"negative string length", doc(kBase + el(2, "alt", le32(-1) + "x" + '\0'))},
      {"string length past the end", doc(kBase + el(2, "alt", le32(1000) + "x" + '\0'))},
      {"zero string length", doc(kBase + el(2, "alt", le32(0)))},
      {"string without zero", doc(kBase + el(2, "alt", le32(2) + "ab"))},
      {"boolean 2", doc(kBase + el(8, "blurCover", "\x02"))},
      {"skipped boolean 2", doc(kBase + el(8, "zzz", "\x02"))},
      {"nested length past parent", doc(kBase + el(3, "zzz", le32(100) + '\0'))},
      {"nested length below 5", doc(kBase + el(3, "zzz", le32(4) + '\0'))},
      {"nested without zero", doc(kBase + el(3, "zzz", le32(6) + "\x0a" + "\x01"))},
      {"code with scope too short", doc(kBase + el(0x0F, "zzz", le32(10) + str("f") + "\0\0"))},
      {"code with scope lengths disagree",
       doc(kBase + el(0x0F, "zzz", le32(4 + 6 + 6) + str("f()") + doc("") + '\0'))},
      {"code with scope, bad scope element",
       doc(kBase + el(0x0F, "zzz", le32(4 + 6 + 8) + str("f()") + doc(el(0x14, "", ""))))},
      {"code with scope as ratings, bad scope",
       doc(kBase +
           el(0x0F, "ratings",
              le32(4 + 6 + 10) + str("f()") + doc(el(2, "a", str(""))).substr(0, 10) + '\0'))},
      {"old binary inner length", doc(kBase + el(5, "zzz", le32(5) + "\x02" + le32(7) + "x"))},
      {"binary length past the end", doc(kBase + el(5, "zzz", le32(50) + "\x00"))},
      {"regex without end", doc(kBase + el(0x0B, "zzz", "abc"))},
      {"regex not UTF-8", doc(kBase + el(0x0B, "zzz", std::string("\xff\0i\0", 4)))},
      {"symbol as ratings not UTF-8", doc(kBase + el(0x0E, "ratings", str("\xe2\x82")))},
      {"double cut short", doc(kBase + el(1, "rating", "\0\0"))},
      {"int64 cut short", doc(kBase + el(0x12, "views", "1234"))},
      {"DB pointer cut short", doc(kBase + el(0x0C, "zzz", str("ns") + "short"))},
      {"bad element in a list", doc(kBase + el(4, "genres", doc(el(0x14, "0", ""))))},
      {"bad element past the fields of an array form",
       doc(kBase + el(4, "ratings",
                      doc(el(1, "0", std::string(8, '\0')) + el(0x10, "1", le32(1)) +
                          el(4, "2", doc("")) + el(2, "3", str("\xff")))))},
  };
  for (const auto& [what, bytes] : cases) {
    auto r = read(bytes);
    ASSERT_FALSE(r) << what;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(r.error().rfind("malformed BSON: ", 0), 0u) << what << ": " << r.error();
  }
}

// Nesting depth is the stored data's to choose: skipping it must not recurse.
std::string deeply_nested(std::size_t levels, bool corrupt_inside) {
  std::string out;
  out.reserve(levels * 8 + 8);
  // Headers go outermost first. A level adds 8 bytes: length 4, type 1, key "a" with its zero 2,
  // closing zero 1; around the 5-byte core, level i is 5 + 8 * i long. One level gives 13 = 4 + 3
  // + 5 + 1. The literal is split because "\x03a" would be read as a single hex escape.
  for (std::size_t i = levels; i > 0; --i)
    out += le32(std::int64_t(5 + 8 * i)) + std::string(
                                               "\x03"
                                               "a\0",
                                               3);
  // The corrupt core has a 1 in place of its closing zero but the same size, so the lengths around
  // it stay right and the error shows only at the bottom.
  out += corrupt_inside ? le32(5) + "\x01" : le32(5) + '\0';
  out += std::string(levels, '\0');
  return out;
}

TEST(RawBson, DeepNestingIsWalkedWithoutRecursion) {
  // The nested value is 5 + 8 * 200000 = 1600005 bytes; a call frame per level could exhaust the
  // stack.
  const std::size_t levels = 200000;
  auto ok = read(doc(kBase + el(3, "zzz", deeply_nested(levels, false))));
  EXPECT_TRUE(ok) << ok.error();
  auto bad = read(doc(kBase + el(3, "zzz", deeply_nested(levels, true))));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("malformed BSON: ", 0), 0u);
  // A deep document under an ObjectId field is shown cut off.
  auto shown = read(doc(el(3, "_id", deeply_nested(levels, false))));
  ASSERT_FALSE(shown);
  EXPECT_EQ(
      shown.error().rfind(
          "expected map containing extended-JSON formatted ObjectId, instead found { \"a\": { ", 0),
      0u)
      << shown.error();
  // The found value is over a megabyte, so this bound holds only if the display is cut off.
  EXPECT_LT(shown.error().size(), 400u);
}

// Every single-byte change and every cut of a full document either reads or fails with
// one error text; none reads past the buffer (the sanitizers watch).
TEST(RawBson, MutatedDocumentsNeverMisbehave) {
  using testing::Bson;
  Bson b;
  b.oid("_id", "0123456789abcdef01234567")
      .str("title", "T")
      .str("type", "x")
      .i32("status", 1)
      .arr("genres", Bson::array().str("", "a").str("", "b"))
      .doc("ratings",
           Bson().dbl("average", 1).arr("votes", Bson::array().doc("", Bson().i32("rating", 2))))
      .arr("awards", Bson::array().arr("", Bson::array().i32("", 2020).str("", "c").str("", "n")))
      .code_with_scope("zzz", "f()",
                       Bson().regex("r", "a", "i").timestamp("t", 1, 2).binary("b", 2, "xy"))
      .dbpointer("p", "ns", "0123456789abcdef01234567")
      .decimal128("d")
      .date("createdAt", 5);
  std::vector<std::uint8_t> bytes = b.bytes();
  // The untouched document has to read first, or the failures expected below would prove nothing.
  ASSERT_TRUE(Novel::deserialize(std::span<const std::uint8_t>(bytes)));
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    // The copy has exactly the cut size, so a read one byte too far leaves the allocation and a
    // sanitizer can see it. No cut can succeed, as the length prefix no longer equals the buffer
    // size.
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    EXPECT_FALSE(Novel::deserialize(std::span<const std::uint8_t>(part)));
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Among these are the end marker, known type bytes, and 0x80 and 0xFF, which break UTF-8 when
    // they replace an ASCII character. A change can also be harmless, so success is allowed and
    // only an empty error text is not.
    for (std::uint8_t v : {0x00, 0x01, 0x05, 0x7F, 0x80, 0xFF}) {
      std::vector<std::uint8_t> m = bytes;
      m[i] = v;
      auto r = Novel::deserialize(std::span<const std::uint8_t>(m));
      if (!r) {
        EXPECT_FALSE(r.error().empty());
      }
      // The same bytes go through a second record type, whose fields differ from those the
      // document was built for.
      auto c = Chapter::deserialize(std::span<const std::uint8_t>(m));
      if (!c) {
        EXPECT_FALSE(c.error().empty());
      }
    }
  }
}

TEST(RawBson, DescribeAndDisplay) {
  using testing::Bson;
  Bson b;
  b.dbl("a", 2.0)
      .str("b", "x\"y")
      .arr("c", Bson::array())
      .doc("d", Bson())
      .boolean("e", false)
      .null("f")
      .i64("g", -9)
      .binary("h", 0, "")
      .binary("i", 3, "")
      .min_key("j");
  // One text per element of b, in the same order. Binary of subtype 0 is a byte array, while
  // subtype 3 and the min key count as special values and are called a map.
  const char* want[] = {
      "floating point `2.0`", "string \"x\\\"y\"", "sequence",   "map", "boolean `false`",
      "unit value",           "integer `-9`",      "byte array", "map", "map"};
  raw::Value d;
  std::string error;
  // d points into the bytes held by b and copies nothing, so b has to outlive d, c and e.
  ASSERT_TRUE(raw::open_document(b.get(), d, error));
  raw::Cursor c(d);
  raw::Element e;
  for (const char* w : want) {
    ASSERT_EQ(c.next(e, error), raw::Cursor::Step::element);
    EXPECT_EQ(raw::describe(e.value), w) << e.key;
  }
  EXPECT_EQ(c.next(e, error), raw::Cursor::Step::end);
}

}  // namespace
}  // namespace models
