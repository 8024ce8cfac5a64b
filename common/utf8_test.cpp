#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/utf8_test_support.hpp"

namespace common {
namespace {

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
  EXPECT_TRUE(is_valid_utf8("plain \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xF0\x9F\x93\x96"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement; a stray continuation byte is another.
  EXPECT_EQ(to_utf8_lossy("\xE2\x82"
                          "x\x80"),
            "\xEF\xBF\xBD"
            "x\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, NextCodePointDecodesOnlyWellFormedSequences) {
  const std::string_view text = "a\xD1\x82\xE2\x80\xA8\xF0\x9F\x93\x96";
  std::size_t i = 0;
  char32_t c = 0;
  ASSERT_TRUE(next_code_point(text, i, c));
  EXPECT_EQ(c, U'a');
  EXPECT_EQ(i, 1u);
  ASSERT_TRUE(next_code_point(text, i, c));
  EXPECT_EQ(c, U'\u0442');
  EXPECT_EQ(i, 3u);
  ASSERT_TRUE(next_code_point(text, i, c));
  EXPECT_EQ(c, U'\u2028');
  EXPECT_EQ(i, 6u);
  ASSERT_TRUE(next_code_point(text, i, c));
  EXPECT_EQ(c, U'\U0001F4D6');
  EXPECT_EQ(i, text.size());
  // Overlong, surrogate, above U+10FFFF, truncated, stray continuation: nothing moves.
  for (std::string_view bad :
       {"\xC0\xA0", "\xE0\x80\xA0", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x80", "\x80"}) {
    std::size_t at = 0;
    char32_t out = U'x';
    EXPECT_FALSE(next_code_point(bad, at, out));
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(out, U'x');
  }
}

TEST(Utf8, AppendWritesEachCodePointInItsShortestForm) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xFF, "\xC3\xBF"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F4D6, "\xF0\x9F\x93\x96"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out.substr(1), bytes) << "U+" << std::hex << std::uint32_t{c};
    // What the decoder reads back: the same code point, the whole form.
    std::size_t i = 1;
    char32_t back = 0;
    ASSERT_TRUE(next_code_point(out, i, back)) << "U+" << std::hex << std::uint32_t{c};
    EXPECT_EQ(back, c);
    EXPECT_EQ(i, out.size());
  }
}

// The table and its walk against the rule as code points state it, on every short text: each
// sequence decoded or refused where the reference does, each refused prefix replaced whole, and
// the text, alone and in longer ASCII text, held valid exactly when every sequence is.
TEST(Utf8, EveryShortTextReadsAsItsCodePointsSay) {
  testing::each_short_text([](const std::string& text) {
    std::string lossy;
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
      const testing::Reading want = testing::reference_read(std::string_view(text).substr(i));
      std::size_t at = i;
      char32_t c = U'?';
      const bool read = next_code_point(text, at, c);
      if (read != (want.length != 0) || (read && (at != i + want.length || c != want.code_point)) ||
          (!read && (at != i || c != U'?'))) {
        ADD_FAILURE() << testing::hex_bytes(text) << " at " << i << ": next_code_point "
                      << (read ? "read U+" : "refused, at ") << std::hex << std::uint32_t{c}
                      << std::dec << " to " << at << "; the reference reads " << want.length
                      << " bytes (U+" << std::hex << std::uint32_t{want.code_point} << ")";
        return false;
      }
      valid = valid && read;
      lossy += read ? text.substr(i, want.length) : "\xEF\xBF\xBD";
      i += read ? want.length : want.bad;
    }
    const std::string replaced = to_utf8_lossy(text);
    if (replaced != lossy) {
      ADD_FAILURE() << testing::hex_bytes(text) << ": to_utf8_lossy gives "
                    << testing::hex_bytes(replaced) << ", the reference "
                    << testing::hex_bytes(lossy);
      return false;
    }
    for (const std::string& in : testing::placements(text)) {
      if (is_valid_utf8(in) != valid) {
        ADD_FAILURE() << testing::hex_bytes(in) << ": is_valid_utf8 says " << !valid
                      << ", the reference " << valid;
        return false;
      }
    }
    return true;
  });
}

}  // namespace
}  // namespace common
