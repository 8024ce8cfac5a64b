/*
 * Checks the texts of doubles and floats against tables of expected strings, then checks the two
 * ways to the digits against each other. double_cases() serves twice: as the table of expected
 * texts, and as part of the values that sample_values() gives to the comparison. The comparison
 * needs a library with floating-point std::to_chars and is skipped elsewhere; the table tests need
 * no such library.
 */
#include "common/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace common::number {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Spells a run of zeros by its length: the largest double is 17 significant digits and zeros(292),
// 309 digits before the point.
std::string zeros(std::size_t n) {
  return std::string(n, '0');
}

struct DoubleCase {
  double value;
  std::string bare;        // positional, Whole::bare (chapter numbers)
  std::string point_zero;  // positional, Whole::point_zero (error texts)
  std::string json;        // append_json_number (ratings)
};

std::vector<DoubleCase> double_cases() {
  return {
      {12.0, "12", "12.0", "12.0"},
      {12.5, "12.5", "12.5", "12.5"},
      {0.1, "0.1", "0.1", "0.1"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {123.456, "123.456", "123.456", "123.456"},
      {-3.0, "-3", "-3.0", "-3.0"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {4.0, "4", "4.0", "4.0"},
      {3000000000.0, "3000000000", "3000000000.0", "3000000000.0"},
      // Whole doubles past 2^53: the shortest digits, not every binary digit.
      {9007199254740994.0, "9007199254740994", "9007199254740994.0", "9007199254740994.0"},
      {9999999999999998.0, "9999999999999998", "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1" + zeros(16), "1" + zeros(16) + ".0", "1e16"},
      {1152921504606846976.0, "1152921504606847000", "1152921504606847000.0",
       "1.152921504606847e18"},  // 2^60
      {9223372036854775808.0, "9223372036854776000", "9223372036854776000.0",
       "9.223372036854776e18"},  // 2^63, also int64 max as a double
      {static_cast<double>(std::numeric_limits<std::int64_t>::max()), "9223372036854776000",
       "9223372036854776000.0", "9.223372036854776e18"},
      {18446744073709551616.0, "18446744073709552000", "18446744073709552000.0",
       "1.8446744073709552e19"},  // 2^64
      {1e21, "1" + zeros(21), "1" + zeros(21) + ".0", "1e21"},
      {1e22, "1" + zeros(22), "1" + zeros(22) + ".0", "1e22"},
      {1e23, "1" + zeros(23), "1" + zeros(23) + ".0", "1e23"},
      {-2.5e20, "-25" + zeros(19), "-25" + zeros(19) + ".0", "-2.5e20"},
      {1e300, "1" + zeros(300), "1" + zeros(300) + ".0", "1e300"},
      {-1.25e300, "-125" + zeros(298), "-125" + zeros(298) + ".0", "-1.25e300"},
      {std::numeric_limits<double>::max(), "17976931348623157" + zeros(292),
       "17976931348623157" + zeros(292) + ".0", "1.7976931348623157e308"},
      // Small values.
      {0.00001, "0.00001", "0.00001", "0.00001"},
      {9.999999999999999e-6, "0.000009999999999999999", "0.000009999999999999999",
       "9.999999999999999e-6"},
      {1.5e-5, "0.000015", "0.000015", "0.000015"},
      {1e-7, "0.0000001", "0.0000001", "1e-7"},
      {2.5e-7, "0.00000025", "0.00000025", "2.5e-7"},
      {5e-324, "0." + zeros(323) + "5", "0." + zeros(323) + "5", "5e-324"},
      {2.2250738585072014e-308, "0." + zeros(307) + "22250738585072014",
       "0." + zeros(307) + "22250738585072014", "2.2250738585072014e-308"},
  };
}

TEST(NumberText, DoublesInEveryForm) {
  for (const auto& c : double_cases()) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(positional(c.value, Whole::bare), c.bare);
    EXPECT_EQ(positional(c.value, Whole::point_zero), c.point_zero);
    // Starts with text already in the string, so that a writer that replaced the contents instead
    // of appending would fail.
    std::string json = "[";
    append_json_number(json, c.value);
    EXPECT_EQ(json, "[" + c.json);
    // Every form reads back as the value itself.
    EXPECT_EQ(std::strtod(c.bare.c_str(), nullptr), c.value);
    EXPECT_EQ(std::strtod(c.json.c_str(), nullptr), c.value);
    // -0.0 == 0.0 holds, so the comparisons above cannot tell "-0" from "0"; the sign bit can.
    EXPECT_EQ(std::signbit(std::strtod(c.bare.c_str(), nullptr)), std::signbit(c.value));
  }
}

TEST(NumberText, NonFiniteValues) {
  // NaN is given with both signs because its text must not carry one, whereas an infinity's must.
  const std::pair<double, const char*> cases[] = {
      {kNaN, "NaN"}, {-kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}};
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(positional(v, Whole::bare), text);
    EXPECT_EQ(positional(v, Whole::point_zero), text);
    EXPECT_EQ(positional(static_cast<float>(v), Whole::bare), text);
    std::string json;
    append_json_number(json, v);
    EXPECT_EQ(json, "null");
  }
}

TEST(NumberText, FloatsAreShortestForTheirOwnPrecision) {
  // Digits are counted for the 32-bit value: 0.1f is "0.1", though widened to double it would need
  // "0.10000000149011612". 16777217 is 2^24 + 1, which a float cannot hold; the literal is already
  // 16777216.
  const std::pair<float, std::string> cases[] = {
      {4.5f, "4.5"},
      {4.0f, "4"},
      {0.1f, "0.1"},
      {1.0f / 3, "0.33333334"},
      {1e6f, "1000000"},
      {1e-5f, "0.00001"},
      {2.5e-7f, "0.00000025"},
      {16777216.0f, "16777216"},
      {16777217.0f, "16777216"},
      {3e9f, "3000000000"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::max(), "34028235" + zeros(31)},
      {std::numeric_limits<float>::denorm_min(), "0." + zeros(44) + "1"},
  };
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(positional(v, Whole::bare), text);
    // strtof rounds the text straight to float; strtod would give the double nearest to 0.1, which
    // is not equal to 0.1f.
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v);
  }
}

// The printf search stands in for std::to_chars where the library has none (the UI's
// emscripten build); both must give the same digits. Powers of two are where a value's
// rounding interval is lopsided and the nearest short decimal is not always the one that reads
// back; the rest are spread over the whole range by a fixed pseudo-random walk.
template <class F, class Bits>
std::vector<F> sample_values() {
  std::vector<F> out;
  // From the smallest subnormal to the largest power of two: exponents -1074 to 1023 for double,
  // -149 to 127 for float.
  for (int e = std::numeric_limits<F>::min_exponent - std::numeric_limits<F>::digits;
       e < std::numeric_limits<F>::max_exponent; ++e) {
    const F p = std::ldexp(F(1), e);
    // Both neighbours go in as well, since the spacing of values changes at a power of two. Below
    // the smallest subnormal the neighbour is zero.
    out.insert(out.end(), {p, std::nextafter(p, F(0)), std::nextafter(p, F(INFINITY))});
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 4000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, which this step relies on; the fixed start gives the
    // same values on every run.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Takes the top bits: no shift for 64-bit patterns, a shift by 32 for 32-bit ones. The low
    // bits of such a generator repeat with short periods.
    const auto bits = static_cast<Bits>(state >> (64 - 8 * sizeof(Bits)));
    F v;
    std::memcpy(&v, &bits, sizeof v);
    // A bit pattern may be a NaN or an infinity, which have no decimal digits, so fewer than 4000
    // may be added.
    if (std::isfinite(v)) out.push_back(v);
  }
  for (const auto& c : double_cases()) out.push_back(static_cast<F>(c.value));
  return out;
}

template <class F, class Bits>
void expect_both_paths_agree() {
  // GTEST_SKIP returns from this function only; the tests below have nothing after the call.
  if (!detail::have_to_chars()) GTEST_SKIP() << "no floating-point std::to_chars to compare with";
  for (F v : sample_values<F, Bits>()) {
    const Decimal a = detail::shortest_by_to_chars(v);
    const Decimal b = detail::shortest_by_printf(v);
    ASSERT_EQ(a, b) << v << ": " << a.digits << "e" << a.exponent << " vs " << b.digits << "e"
                    << b.exponent;
  }
}

TEST(NumberText, PrintfSearchGivesTheDigitsOfToCharsForDoubles) {
  expect_both_paths_agree<double, std::uint64_t>();
}

TEST(NumberText, PrintfSearchGivesTheDigitsOfToCharsForFloats) {
  expect_both_paths_agree<float, std::uint32_t>();
}

}  // namespace
}  // namespace common::number
