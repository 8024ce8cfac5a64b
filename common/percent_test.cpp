#include "common/percent.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PercentDecode, ValidEscapesDecodeAndEverythingElseStays) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%41%4a%4A", "AJJ"},                  // both letter cases
      {"%D0%A2%D0%B5", "\xD0\xA2\xD0\xB5"},  // multi-byte UTF-8
      {"p%40ss%3Aw", "p@ss:w"},
      {"%00", std::string("\0", 1)},  // any byte, NUL included
      {"%", "%"},                     // lone, at the end
      {"%4", "%4"},                   // one digit short at the end
      {"%zz%2", "%zz%2"},             // not hexadecimal
      {"%%41", "%A"},                 // the first '%' stays, the escape decodes
      {"%2541", "%41"},               // decoded once, not twice
  };
  for (const auto& c : cases) EXPECT_EQ(common::percent_decode(c.in), c.out) << c.in;
}

}  // namespace
