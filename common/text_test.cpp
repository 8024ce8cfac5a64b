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

}  // namespace
}  // namespace common
