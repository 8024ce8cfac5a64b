/*
 * Holds the streaming JSON writer to the text nlohmann dumps for the same value, and the string
 * escapers to fixed tables and to one another. Piece and Everything are sample records whose
 * tables drive both json::write_text and json::write, so the two outputs can be compared as whole
 * strings. The JsonString tests take the unchecked escaper, itself pinned by a small table, as the
 * model for the checked one on valid text. Whether a text counts as valid comes from a separate
 * UTF-8 check, so acceptance and output are tested apart.
 */
#include "common/json_text_writer.hpp"

#include "common/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "common/utf8_test_support.hpp"

namespace {

namespace json = common::json;
using Writer = json::JsonTextWriter;

// A record nested in Everything both as a list element and as an optional member, so the writer's
// indentation is exercised more than one level deep.
struct Piece {
  std::string name;
  std::optional<std::int32_t> size;

  static const json::Record<Piece>& json_record() {
    // Built on the first call and shared by later ones, so the reference returned stays good while
    // the tests run.
    static const json::Record<Piece> record(
        "Piece", {json::required("name", &Piece::name), json::optional("size", &Piece::size)});
    return record;
  }
};

// A member of each kind that a table writes.
struct Everything {
  std::string text;
  std::int64_t negative = 0;
  std::uint64_t large = 0;
  bool flag = false;
  double number = 0.0;
  std::optional<std::string> absent;
  std::optional<std::string> present;
  std::vector<std::string> words;
  std::vector<Piece> pieces;
  std::optional<Piece> piece;
  std::string hidden;  // left out when empty

  static const json::Record<Everything>& json_record() {
    static const json::Record<Everything> record(
        "Everything",
        {json::required("text", &Everything::text),
         json::required("negative", &Everything::negative),
         json::required("large", &Everything::large), json::required("flag", &Everything::flag),
         json::required("number", &Everything::number),
         json::optional("absent", &Everything::absent),
         json::optional("present", &Everything::present),
         json::required("words", &Everything::words), json::required("pieces", &Everything::pieces),
         json::optional("piece", &Everything::piece),
         json::defaulted("hidden", &Everything::hidden).omit_when([](const Everything& e) {
           // Everything{} therefore has no "hidden" key in its text; a test sets the member to
           // bring the key back.
           return e.hidden.empty();
         })});
    return record;
  }
};

Everything everything() {
  Everything e;
  e.text = "quote \" back \\ tab \t ctl \x01 é 中 😀";
  // The two integer extremes: the smallest int64 has no positive counterpart to negate, and the
  // largest uint64 fits only the unsigned path.
  e.negative = std::numeric_limits<std::int64_t>::min();
  e.large = std::numeric_limits<std::uint64_t>::max();
  e.flag = true;
  e.number = 4.5;
  e.present = "here";
  e.words = {"a", "", "c"};
  // One piece has a size and one has none, so both states of an optional occur inside a list.
  e.pieces = {{"p1", 3}, {"p2", std::nullopt}};
  e.piece = Piece{"only", -1};
  return e;
}

std::string text_of(const Everything& e, Writer::Layout layout) {
  std::string out;
  Writer w(layout, Writer::NotUtf8::fail);
  // Must come before anything is written, as the writer's target pointer is null until then.
  w.into(out);
  json::write_text(w, e);
  // The writer is in fail mode, so text wrongly refused as not UTF-8 would show here and not only
  // as a difference in the output.
  EXPECT_FALSE(w.failed());
  return out;
}

TEST(JsonTextWriter, WritesTheTablesTextAsTheJsonLibraryDumpsItsValue) {
  Everything e = everything();
  EXPECT_EQ(text_of(e, Writer::Layout::compact), json::write(e).dump());
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
  // Empty lists and objects, an empty string, a member left out.
  e = Everything{};
  // The empty lists must close on the same line as they open, even when indented: the writer adds
  // a line break before a closing bracket only once an element was written.
  EXPECT_EQ(text_of(e, Writer::Layout::compact), json::write(e).dump());
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
  // "hidden" is last in the table, so writing it also checks the separator after the member before
  // it.
  e.hidden = "shown";
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
}

TEST(JsonTextWriter, NumbersKeepTheirShortestDigitsAndTheRestIsNull) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{4.0, "4.0"},
               {0.1, "0.1"},
               {1e16, "1e16"},
               {2.5e-7, "2.5e-7"},
               {-0.0, "-0.0"},
               {std::numeric_limits<double>::quiet_NaN(), "null"},
               {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    std::string out;
    Writer w(Writer::Layout::compact, Writer::NotUtf8::fail);
    w.into(out);
    // The list wraps the number in brackets, giving "[4.0]" for 4.0. For NaN and infinity
    // write_text picks null itself, because the writer's number() takes finite values only.
    json::write_text(w, std::vector<double>{c.value});
    EXPECT_EQ(out, std::string("[") + c.text + "]");
  }
}

TEST(JsonTextWriter, TextThatIsNotUtf8IsReplacedOrEndsTheWriting) {
  // A byte that never occurs in UTF-8, then an encoded surrogate; the valid first word must come
  // through unchanged beside them.
  const std::vector<std::string> words = {"ok", "bad \xff end", "\xed\xa0\x80"};
  std::string replaced;
  Writer replacing(Writer::Layout::compact, Writer::NotUtf8::replace);
  replacing.into(replaced);
  json::write_text(replacing, words);
  EXPECT_FALSE(replacing.failed());
  EXPECT_EQ(replaced,
            nlohmann::json(words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

  std::string stopped;
  Writer failing(Writer::Layout::compact, Writer::NotUtf8::fail);
  failing.into(stopped);
  // The walk does not stop at the bad word: separators still go out, leaving ["ok",,] in the
  // target. Only failed() tells a caller that the text is unusable, and it stays set.
  json::write_text(failing, words);
  EXPECT_TRUE(failing.failed());
}

// Drives the writer by hand, member by member and element by element, and expects the same text as
// a walk of the whole record.
TEST(JsonTextWriter, AListMemberIsWrittenAnElementAtATime) {
  const Everything e = everything();
  const auto& fields = Everything::json_record().fields();
  std::string stepped;
  Writer w(Writer::Layout::indented, Writer::NotUtf8::fail);
  w.into(stepped);
  w.begin_object();
  for (const auto& f : fields) {
    // Has to be asked before key(), which writes the separator and the name at once and cannot
    // take them back.
    if (f.omitted(e)) continue;
    w.key(f.key());
    // A size means the member is a list and is written in steps; no size means f.write_text writes
    // the member's value whole.
    if (auto size = f.list_size(e)) {
      w.begin_array();
      for (std::size_t i = 0; i < *size; ++i) {
        // Writes the comma and the line break, so it goes before the element's own text.
        w.element();
        f.write_element(e, i, w);
      }
      w.end_array();
    } else {
      f.write_text(e, w);
    }
  }
  w.end_object();
  EXPECT_EQ(stepped, json::write(e).dump(2));
  // Only the list members say they are lists.
  std::vector<std::string> lists;
  for (const auto& f : fields)
    if (f.list_size(e)) lists.push_back(f.key());
  // The optional record "piece" and the optional strings must not count as lists.
  EXPECT_EQ(lists, (std::vector<std::string>{"words", "pieces"}));
}

TEST(JsonString, JsonStringEscapes) {
  // The text that starts with \0 is given its length, 3, as a C string would end at that byte.
  // 0x7F and the slash go out unescaped.
  const std::pair<std::string, const char*> cases[] = {
      {"say \"hi\"\n\x01", "\"say \\\"hi\\\"\\n\\u0001\""},
      {"\b\f\r\t\\/", "\"\\b\\f\\r\\t\\\\/\""},
      {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"", "\"\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    json::append_json_string(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(JsonString, CheckedJsonStringEscapesValidTextAndRefusesInvalid) {
  struct Case {
    std::string in;
    std::optional<std::string> want;  // none: refused as not UTF-8
  };
  constexpr auto refused = std::nullopt;
  // With blocks of 2048 bytes, offset 4095 is the last byte of the second block. The four-byte
  // character placed there begins in one block and ends in the next, and must be neither split nor
  // refused.
  const std::string long_ascii(4095, 'a');  // puts the next byte on a block boundary
  const Case cases[] = {
      {"", "\"\""},
      {"plain text that is longer than one word", "\"plain text that is longer than one word\""},
      {std::string("\0\x01\x1f\x20\x7f", 5), "\"\\u0000\\u0001\\u001f \x7f\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\""},
      {"12345678\"\\", "\"12345678\\\"\\\\\""},
      {"sep\xe2\x80\xa8par\xe2\x80\xa9",
       "\"sep\xe2\x80\xa8par\xe2\x80\xa9\""},               // U+2028, U+2029 as is
      {"\xc2\x80\xdf\xbf", "\"\xc2\x80\xdf\xbf\""},         // U+0080, U+07FF
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",  // U+0800 .. U+FFFF
       "\"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\""},
      {"\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",  // U+10000 .. U+10FFFF
       "\"\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""},
      {long_ascii + "\xf0\x9f\x98\x80\"", "\"" + long_ascii + "\xf0\x9f\x98\x80\\\"\""},
      // overlong forms
      {"\xc0\x80", refused},
      {"\xc1\xbf", refused},
      {"\xe0\x9f\xbf", refused},
      {"\xf0\x8f\xbf\xbf", refused},
      // surrogates
      {"\xed\xa0\x80", refused},
      {"\xed\xbf\xbf", refused},
      {"\xed\xa0\xbd\xed\xb8\x80", refused},
      // truncated, at the end and before other text
      {"\xc3", refused},
      {"abc\xe2\x80", refused},
      {"\xf0\x9f\x98", refused},
      {"\xe2\x80x", refused},
      {"\xf0\x9f\x98\"", refused},
      // above U+10FFFF and bytes that never occur
      {"\xf4\x90\x80\x80", refused},
      {"\xf5\x80\x80\x80", refused},
      {"\xff", refused},
      {"lone \x80 continuation", refused},
      {long_ascii + "\xc3", refused},
      {"0123456789abcdef\xc3\x28", refused},
  };
  for (const auto& c : cases) {
    // Text already in the target shows that the function appends, and that a refusal cuts the
    // string back to where it started.
    std::string out = "prefix";
    EXPECT_EQ(json::append_checked_json_string(out, c.in), c.want.has_value()) << c.in;
    EXPECT_EQ(out, "prefix" + c.want.value_or(""))  // a refused text leaves out as it was
        << c.in;
  }
}

TEST(JsonString, CheckedJsonStringAgreesWithTheUtf8CheckAndThePlainEscaper) {
  // Every pair of leading bytes, with continuations after them and text on both sides, at
  // offsets within a word and across the end of a sixteen-byte window.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[] = {static_cast<char>(a), static_cast<char>(b)};
      // The two continuations complete some pairs and spoil others: 'a' with 0xE4 gives 'a' and
      // the whole sequence E4 80 BF, while C3 80 leaves 80 BF stray.
      const std::string middle = std::string(pair, 2) + "\x80\xbf";
      // The four middle bytes start at the pad: 3 keeps them inside an eight-byte word, 7 takes
      // them across its end, and 14 and 15 across byte 16.
      for (std::size_t pad : {0, 3, 7, 14, 15}) {
        const std::string in = std::string(pad, 'x') + middle + "tail after the window";
        std::string out;
        const bool valid = common::is_valid_utf8(in);
        ASSERT_EQ(json::append_checked_json_string(out, in), valid) << a << " " << b << " " << pad;
        std::string plain;
        // Left empty for invalid text, which is also what a refusal leaves in out.
        if (valid) json::append_json_string(plain, in);
        ASSERT_EQ(out, plain) << a << " " << b << " " << pad;
      }
    }
  }
}

TEST(JsonString, ACheckedJsonStringHasTheExactSizeOfItsText) {
  // Escapes of each length, alone and in runs, in the tail of a text, across sixteen-byte
  // windows and the escaper's blocks. (Past its first 30 bytes, a string given room has exactly
  // the room it asked for.)
  const std::string many(5000, '\n');
  const std::string texts[] = {
      std::string(40, 'a'),
      std::string(100, 'a') + "\"\\\b\t\n\f\r" + std::string(100, 'b'),
      std::string(37, '\x01') + "\x1f",
      "\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\xd0"
      "\xb6"
      "\xd0\xb6\xd0\xb6\xd0\xb6\xd0\xb6\n\"",
      std::string(2047, 'x') + "\x02\x03" + std::string(2047, 'y') + '"',
      many,
      many + "\xe5\xb1\xb1" + std::string(15, '\\'),
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto out = json::checked_json_string(texts[i]);
    std::string want;
    json::append_json_string(want, texts[i]);
    ASSERT_TRUE(out) << "text " << i;
    EXPECT_EQ(*out, want) << "text " << i;
    // Fails if the escapes are counted too high, which leaves spare room, and can fail if they are
    // counted too low, which makes the string grow.
    EXPECT_EQ(out->capacity(), out->size()) << "text " << i;
  }
  // The bad byte lies in the third block, so the refusal comes after two blocks were already
  // appended.
  EXPECT_FALSE(json::checked_json_string(many + "\xff"));
  EXPECT_FALSE(json::checked_json_string("\xed\xa0\x80"));
}

TEST(JsonString, CheckedJsonStringRefusesExactlyWhatIsNotStrictUtf8) {
  // Every short text, alone and in longer text, against the rule as code points state it; what
  // it takes is written as the plain escaper writes it.
  common::testing::each_short_text([](const std::string& text) {
    const bool valid = common::testing::reference_valid(text);
    for (const std::string& in : common::testing::placements(text)) {
      std::string out = "prefix";
      const bool taken = json::append_checked_json_string(out, in);
      std::string want = "prefix";
      if (valid) json::append_json_string(want, in);
      // Compared by hand so that a message is built only for a mismatch; the bytes are shown in
      // hex because they may not be printable.
      if (taken != valid || out != want) {
        ADD_FAILURE() << common::testing::hex_bytes(in) << ": " << (taken ? "taken" : "refused")
                      << " as " << common::testing::hex_bytes(out) << ", the reference "
                      << (valid ? "valid" : "invalid");
        return false;
      }
    }
    return true;
  });
}

}  // namespace
