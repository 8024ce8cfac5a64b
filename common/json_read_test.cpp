/*
 * Pins down the accepted ranges and the exact error wording of the readers for single JSON values,
 * and of the optional and list readers built on them. Tables of cases go through check_kind_cases,
 * which parses a text, runs the reader and compares one string: the value written back, or the
 * error. The expected texts keep two refusals apart, "invalid type" for the wrong kind of JSON
 * value and "invalid value" for an integer out of range. The descriptions quoted inside those
 * errors are also tested directly, on values built in code.
 */
#include "common/json_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_test_support.hpp"
#include "common/json_write.hpp"
#include "common/read_errors.hpp"

namespace {

namespace json = common::json;
using json::Value;
using json::testing::parsed;

// Runs `reader` on each JSON text; `want` is the value's text form on success or the error.
template <class Rd>
void check_kind_cases(const char* label, Rd reader,
                      std::initializer_list<std::pair<const char*, std::string>> cases) {
  for (const auto& [text, want] : cases) {
    auto r = reader(parsed(text));
    // The written form shows the type as well as the amount: 2 read as f64 must come out as 2.0. A
    // text wrongly accepted then fails with the value it produced.
    const std::string got = r ? json::write(*r).dump() : r.error();
    EXPECT_EQ(got, want) << label << " of " << text;
  }
}

TEST(JsonRead, IndexKind) {
  // The spelling decides the kind, so 1.0 and 1e2 are refused although they are whole numbers.
  // 18446744073709551615 is the largest 64-bit index; one more no longer fits an integer and is
  // held as a float, which is why the error speaks of a type and shows the rounded
  // 18446744073709552000.0.
  check_kind_cases("index", json::read_index,
                   {
                       {"0", "0"},
                       {"18446744073709551615", "18446744073709551615"},
                       {"-1", "invalid value: integer `-1`, expected usize"},
                       {"-0", "0"},
                       {"1.5", "invalid type: floating point `1.5`, expected usize"},
                       {"1.0", "invalid type: floating point `1.0`, expected usize"},
                       {"1e2", "invalid type: floating point `100.0`, expected usize"},
                       {"18446744073709551616",
                        "invalid type: floating point `18446744073709552000.0`, expected usize"},
                       {R"("0")", R"(invalid type: string "0", expected usize)"},
                       {"null", "invalid type: null, expected usize"},
                       {"true", "invalid type: boolean `true`, expected usize"},
                       {"[0]", "invalid type: sequence, expected usize"},
                       {"{}", "invalid type: map, expected usize"},
                   });
}

TEST(JsonRead, TextAndBooleanKinds) {
  check_kind_cases("text", json::read_string,
                   {
                       {R"("a\"b\n")", R"("a\"b\n")"},
                       {R"("")", R"("")"},
                       {"null", "invalid type: null, expected a string"},
                       {"5", "invalid type: integer `5`, expected a string"},
                       {"-5", "invalid type: integer `-5`, expected a string"},
                       {"false", "invalid type: boolean `false`, expected a string"},
                       {"{\"a\":1}", "invalid type: map, expected a string"},
                   });
  // Nothing is coerced: 1 is not taken for true.
  check_kind_cases("boolean", json::read_bool,
                   {
                       {"true", "true"},
                       {"false", "false"},
                       {R"("x")", R"(invalid type: string "x", expected a boolean)"},
                       {"1", "invalid type: integer `1`, expected a boolean"},
                       {"null", "invalid type: null, expected a boolean"},
                   });
}

TEST(JsonRead, SizedNumberKinds) {
  // Both ends of the range are accepted and the next number beyond each is refused. That is an
  // invalid value, since the kind is right; 1.5 and "1" fail on their kind before any range
  // matters.
  check_kind_cases("i32", json::read<std::int32_t>,
                   {
                       {"2147483647", "2147483647"},
                       {"-2147483648", "-2147483648"},
                       {"2147483648", "invalid value: integer `2147483648`, expected i32"},
                       {"3000000000", "invalid value: integer `3000000000`, expected i32"},
                       {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
                       {"1.5", "invalid type: floating point `1.5`, expected i32"},
                       {R"("1")", R"(invalid type: string "1", expected i32)"},
                   });
  check_kind_cases("u32", json::read<std::uint32_t>,
                   {
                       {"4294967295", "4294967295"},
                       {"4294967296", "invalid value: integer `4294967296`, expected u32"},
                       {"-1", "invalid value: integer `-1`, expected u32"},
                   });
  // 9223372036854775808 is one past the signed maximum but still fits 64 unsigned bits, so it
  // stays an integer and fails on its range, unlike 18446744073709551616 in the index cases.
  check_kind_cases(
      "i64", json::read<std::int64_t>,
      {
          {"-9223372036854775808", "-9223372036854775808"},
          {"9223372036854775807", "9223372036854775807"},
          {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      });
  check_kind_cases("u64", json::read<std::uint64_t>,
                   {{"-1", "invalid value: integer `-1`, expected u64"}});
  // Integers are accepted and widened, so -3 becomes -3.0, but a number in quotes is still text.
  check_kind_cases("f64", json::read_f64,
                   {
                       {"1.5", "1.5"},
                       {"2", "2.0"},
                       {"-3", "-3.0"},
                       {"1e2", "100.0"},
                       {"null", "invalid type: null, expected f64"},
                       {R"("1")", R"(invalid type: string "1", expected f64)"},
                   });
  check_kind_cases("f32", json::read_f32,
                   {{"0.5", "0.5"}, {"true", "invalid type: boolean `true`, expected f32"}});
}

TEST(JsonRead, DescriptionsQuoteAndSpellOut) {
  EXPECT_EQ(json::describe(Value("a\"b\\c\n\t\r\x01\x7f\xC3\xA9")),
            "string \"a\\\"b\\\\c\\n\\t\\r\\u{1}\\u{7f}\xC3\xA9\"");
  // The length is given because a string made from the bare literal would end at its zero byte and
  // be empty.
  EXPECT_EQ(json::describe(Value(std::string("\0", 1))), "string \"\\0\"");
  struct Case {
    double d;
    const char* text;
  };
  // Floats are spelled out without an exponent at either end of the scale, whole ones keep a
  // trailing .0, and negative zero keeps its sign.
  const Case cases[] = {
      {1.5, "1.5"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1.5e-5, "0.000015"},
      {-2.5e20, "-250000000000000000000.0"},
      {123.456, "123.456"},
      {1e21, "1000000000000000000000.0"},
  };
  auto description = [](double d) {
    std::string out;
    common::append_float_description(out, d);
    return out;
  };
  for (const auto& c : cases) EXPECT_EQ(description(c.d), c.text) << c.d;
  // The shortest digits are padded with zeros, here a 1 and 300 zeros, rather than the exact
  // digits of the nearest double.
  EXPECT_EQ(description(1e300), "1" + std::string(300, '0') + ".0");
}

TEST(JsonRead, OptionalAndList) {
  // There are two layers: the result says whether the read worked, the optional inside it whether
  // there was a value. Null is a success holding none.
  auto opt = json::read_optional(parsed("null"), json::read_string);
  ASSERT_TRUE(opt);
  EXPECT_FALSE(opt->has_value());
  EXPECT_EQ(json::read_optional(parsed("1"), json::read_string).error(),
            "invalid type: integer `1`, expected a string");

  auto list = json::read_list(parsed("[1,-2,3]"), json::read<std::int32_t>);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::int32_t>{1, -2, 3}));
  // The first bad element ends the read, so "x" is reported and true is not reached. The element's
  // error is passed on as it is, without its position.
  EXPECT_EQ(json::read_list(parsed("[1,\"x\",true]"), json::read<std::int32_t>).error(),
            R"(invalid type: string "x", expected i32)");
  EXPECT_EQ(json::read_list(parsed("{}"), json::read<std::int32_t>).error(),
            "invalid type: map, expected a sequence");
}

}  // namespace
