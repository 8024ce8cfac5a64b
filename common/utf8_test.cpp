#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace
}  // namespace common
