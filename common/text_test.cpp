#include "common/text.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ReplaceAll, EveryOccurrenceAndNeverTheReplacementAgain) {
  struct Case {
    std::string text, needle, with, out;
  };
  const Case cases[] = {
      {"@A@ and @A@", "@A@", "x", "x and x"},
      {"aaa", "a", "aa", "aaaaaa"},  // the inserted text is not searched again
      {"abab", "ab", "", ""},
      {"no marker", "@A@", "x", "no marker"},
      {"text", "", "x", "text"},  // an empty needle changes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle);
    std::string text = c.text;
    replace_all(text, c.needle, c.with);
    EXPECT_EQ(text, c.out);
  }
}

TEST(ReplaceAllIgnoringCase, AsciiLettersInEitherCaseOtherBytesExactly) {
  struct Case {
    std::string text, needle, with, out;
  };
  const Case cases[] = {
      {"'kj9wm@h' 'KJ9WM@h' 'Kj9Wm@h'", "Kj9Wm@", "", "'h' 'h' 'h'"},
      {"Qx7Zv and qx7zv", "QX7ZV", "***", "*** and ***"},
      // Only ASCII letters fold: a Cyrillic capital is not its small letter.
      {"\xd0\x96 \xd0\xb6", "\xd0\xb6", "x", "\xd0\x96 x"},
      // '@' and '`' differ only in the bit that tells small letters from capitals.
      {"a`b", "A@B", "x", "a`b"},
      {"ends with AB", "ab", "x", "ends with x"},
      {"aAa", "a", "aa", "aaaaaa"},  // the inserted text is not searched again
      {"text", "", "x", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle);
    std::string text = c.text;
    replace_all_ignoring_case(text, c.needle, c.with);
    EXPECT_EQ(text, c.out);
  }
  EXPECT_EQ(find_ignoring_case("abc", "C", 2), 2u);
  EXPECT_EQ(find_ignoring_case("abc", "c", 4), std::string_view::npos);
  EXPECT_EQ(find_ignoring_case("ab", "abc"), std::string_view::npos);
}

}  // namespace
}  // namespace common
