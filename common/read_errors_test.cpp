/*
 * Checks the float and quoted texts of errors against tables. The number test runs each value
 * through three functions side by side, since an error keeps ".0" and never uses an exponent,
 * while the bare form drops the first and JSON takes up the second for very large and very small
 * values.
 */
#include "common/read_errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/number_text.hpp"

namespace common {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DoubleCase {
  double value;
  const char* plain;        // number::append_positional, bare
  const char* description;  // append_float_description
  const char* json;         // number::append_json_number (finite only)
};

TEST(ReadErrors, DoublesAsErrorsAndJsonShowThem) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the literal rounds to the even one,
  // 9007199254740992.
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
    number::append_positional(plain, c.value, number::Whole::bare);
    append_float_description(description, c.value);
    number::append_json_number(json, c.value);
    // A null expectation skips the check: the positional text of -1.25e300 would be 301 digits
    // long.
    if (c.plain) {
      EXPECT_EQ(plain, c.plain) << c.json;
    }
    if (c.description) {
      EXPECT_EQ(description, c.description) << c.json;
    }
    EXPECT_EQ(json, c.json);
  }
  // The first element names std::pair, which gives the list its element type; the others are
  // braces converted to it.
  for (auto [v, text] : {std::pair{kNaN, "NaN"}, {-kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}}) {
    std::string plain, description;
    number::append_positional(plain, v, number::Whole::bare);
    append_float_description(description, v);
    EXPECT_EQ(plain, text);
    EXPECT_EQ(description, text);
  }
}

TEST(ReadErrors, QuotedEscapesWhatCannotBePrinted) {
  // The inputs are std::string because one holds a NUL: its length of 9 is given, where a literal
  // alone would end at the NUL.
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

}  // namespace
}  // namespace common
