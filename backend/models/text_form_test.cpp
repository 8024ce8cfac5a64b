/*
 * Compares the number and string writers with tables of literal results, then runs the checking
 * JSON escaper against two other functions, the UTF-8 check and the plain escaper, over a large
 * generated set. The table for the checking escaper starts from a non-empty string, which shows
 * both that text is appended and that a refusal takes back only its own output. The other tests
 * start each case from an empty string.
 */
#include "backend/models/text_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/utf8.hpp"

namespace models::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A null plain or description skips that comparison. json must be set in each row, as it is also
// the label in failure messages.
struct DoubleCase {
  double value;
  const char* plain;        // append_plain_double
  const char* description;  // append_float_description
  const char* json;         // append_json_double (finite only)
};

TEST(TextForm, Doubles) {
  // Several rows sit on limits. 0.00001 is the smallest magnitude JSON keeps in plain notation,
  // and 1e16 the first to switch to an exponent. 9007199254740993 is 2^53 + 1, which no double
  // holds, so the literal itself rounds to ...992. -1.25e300 is checked as JSON only; its
  // positional form would run to 301 digits.
  const DoubleCase cases[] = {
      {12.0, "12", "12.0", "12.0"},
      {12.5, "12.5", "12.5", "12.5"},
      {0.1, "0.1", "0.1", "0.1"},
      {-3.0, "-3", "-3.0", "-3.0"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {1e21, "1000000000000000000000", "1000000000000000000000.0", "1e21"},
      {1e-7, "0.0000001", "0.0000001", "1e-7"},
      {2.5e-7, "0.00000025", "0.00000025", "2.5e-7"},
      {0.00001, "0.00001", "0.00001", "0.00001"},
      {1e16, "10000000000000000", "10000000000000000.0", "1e16"},
      {9007199254740993.0, "9007199254740992", "9007199254740992.0", "9007199254740992.0"},
      {-1.25e300, nullptr, nullptr, "-1.25e300"},
      {3000000000.0, "3000000000", "3000000000.0", "3000000000.0"},
      {4.0, "4", "4.0", "4.0"},
  };
  for (const auto& c : cases) {
    std::string plain, description, json;
    append_plain_double(plain, c.value);
    append_float_description(description, c.value);
    append_json_double(json, c.value);
    if (c.plain) {
      EXPECT_EQ(plain, c.plain) << c.json;
    }
    if (c.description) {
      EXPECT_EQ(description, c.description) << c.json;
    }
    EXPECT_EQ(json, c.json);
  }
  // The first pair spells out its type, from which the bare braces take theirs. A negated NaN must
  // still print without a sign. The JSON form is not checked for these values.
  for (auto [v, text] : {std::pair{kNaN, "NaN"}, {-kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}}) {
    std::string plain, description;
    append_plain_double(plain, v);
    append_float_description(description, v);
    EXPECT_EQ(plain, text);
    EXPECT_EQ(description, text);
  }
}

TEST(TextForm, QuotedEscapesWhatCannotBePrinted) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\nr\rz\0.", 9), "\"t\\tn\\nr\\rz\\0.\""},
      {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},
      {"zw\xe2\x80\x8bsp", "\"zw\\u{200b}sp\""},
      {"nb\xc2\xa0sp", "\"nb\\u{a0}sp\""},
      {"'single'", "\"'single'\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    append_quoted(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(TextForm, JsonStringEscapes) {
  // Unlike the quoted form above, JSON leaves 0x7F as it is, since only characters below 0x20 need
  // an escape, and 0x1F takes four padded digits. The slash is not escaped either.
  const std::pair<std::string, const char*> cases[] = {
      {"say \"hi\"\n\x01", "\"say \\\"hi\\\"\\n\\u0001\""},
      {"\b\f\r\t\\/", "\"\\b\\f\\r\\t\\\\/\""},
      {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"", "\"\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    append_json_string(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(TextForm, CheckedJsonStringEscapesValidTextAndRefusesInvalid) {
  struct Case {
    std::string in;
    std::optional<std::string> want;  // none: refused as not UTF-8
  };
  constexpr auto refused = std::nullopt;
  const std::string long_ascii(4095, 'a');  // puts the next byte on a block boundary
  // The escaper works in blocks of 4096 bytes. After 4095 letters, the four-byte character starts
  // in the first block and ends at offset 4099, so the second block must begin at the quote behind
  // it. With a lone C3 there instead, the text is exactly one block and ends in a truncated
  // sequence.
  const Case cases[] = {
      {"", "\"\""},
      {"plain text that is longer than one word", "\"plain text that is longer than one word\""},
      {std::string("\0\x01\x1f\x20\x7f", 5), "\"\\u0000\\u0001\\u001f \x7f\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\""},
      {"12345678\"\\", "\"12345678\\\"\\\\\""},
      {"sep\xe2\x80\xa8par\xe2\x80\xa9", "\"sep\xe2\x80\xa8par\xe2\x80\xa9\""},  // U+2028, U+2029 as is
      {"\xc2\x80\xdf\xbf", "\"\xc2\x80\xdf\xbf\""},                            // U+0080, U+07FF
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",                       // U+0800 .. U+FFFF
       "\"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\""},
      {"\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",                       // U+10000 .. U+10FFFF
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
    // A refusal must cut back to these 6 characters, not to an empty string.
    std::string out = "prefix";
    EXPECT_EQ(append_checked_json_string(out, c.in), c.want.has_value()) << c.in;
    EXPECT_EQ(out, "prefix" + c.want.value_or(""))  // a refused text leaves out as it was
        << c.in;
  }
}

TEST(TextForm, CheckedJsonStringAgreesWithTheUtf8CheckAndThePlainEscaper) {
  // Every pair of leading bytes, with continuations after them and text on both sides, at
  // offsets within a word and across the end of a sixteen-byte window.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[] = {static_cast<char>(a), static_cast<char>(b)};
      // The length 2 is needed because the array has no terminator and may hold zero bytes. The
      // two continuations complete some pairs, such as F0 90 80 BF, or 'x' followed by E2 80 BF.
      // Others leave a stray byte, as C3 80 does, and must be refused.
      const std::string middle = std::string(pair, 2) + "\x80\xbf";
      // With the 21-byte tail, even pad 0 gives 25 bytes, enough for a full window. Pad 14 puts
      // the second byte of the pair last in the window; pad 15 puts the first one there and the
      // rest in the next.
      for (std::size_t pad : {0, 3, 7, 14, 15}) {
        const std::string in = std::string(pad, 'x') + middle + "tail after the window";
        std::string out;
        const bool valid = common::is_valid_utf8(in);
        // ASSERT ends the test at the first mismatch; otherwise one mistake could report many of
        // the 327,680 inputs.
        ASSERT_EQ(append_checked_json_string(out, in), valid) << a << " " << b << " " << pad;
        // Stays empty for invalid text, so the comparison below also checks that a refusal wrote
        // nothing.
        std::string plain;
        if (valid) append_json_string(plain, in);
        ASSERT_EQ(out, plain) << a << " " << b << " " << pad;
      }
    }
  }
}

}  // namespace
}  // namespace models::text
