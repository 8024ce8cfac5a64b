/*
 * Checks the hex helpers at three levels: single digits, whole byte strings written and read back,
 * and text the reader must refuse. The round trip feeds one table through both directions, and the
 * refusal cases also check that the output is left alone.
 */
#include "common/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {
namespace {

TEST(Hex, DigitValuesInEitherCaseAndNothingBesideThem) {
  // The refused characters include the direct neighbours of each accepted range, such as '/' and
  // ':' around the decimal digits, where an off-by-one comparison would show.
  const std::pair<char, int> cases[] = {
      {'0', 0},  {'9', 9},   {'a', 10}, {'f', 15},    {'A', 10},    {'F', 15},
      {'/', -1}, {':', -1},  {'`', -1}, {'g', -1},    {'@', -1},    {'G', -1},
      {' ', -1}, {'\0', -1}, {'x', -1}, {'\xb0', -1}, {'\xff', -1},
  };
  for (const auto& [c, value] : cases) {
    EXPECT_EQ(hex_value(c), value) << "character " << int(static_cast<unsigned char>(c));
  }
}

TEST(Hex, BytesAsLowercaseDigitsAndBack) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string_view hex;
  };
  // 0x0f, 0xf0 would expose swapped halves, and 0x00 a dropped leading zero.
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0f, 0xf0}, "0ff0"},
      {{0xff, 0x5a, 0xa5, 0x10}, "ff5aa510"},
      {{0x65, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18, 0x29, 0x3a, 0x4b},
       "65a1b2c3d4e5f60718293a4b"},
  };
  for (const auto& c : cases) {
    // The initial "x" shows that append_hex adds to the string and does not replace it.
    std::string out = "x";
    append_hex(out, c.bytes);
    EXPECT_EQ(out, "x" + std::string(c.hex));
    // Prefilled with a byte that no case contains, so a position left unwritten fails the
    // comparison.
    std::vector<unsigned char> back(c.bytes.size(), 0x77);
    ASSERT_TRUE(bytes_from_hex(c.hex, back)) << c.hex;
    EXPECT_EQ(back, c.bytes) << c.hex;
  }
}

TEST(Hex, ReadingTakesEitherCaseAndRefusesAnyOtherText) {
  std::array<unsigned char, 3> out{};
  ASSERT_TRUE(bytes_from_hex("aBcDeF", out));
  EXPECT_EQ(out, (std::array<unsigned char, 3>{0xab, 0xcd, 0xef}));
  // Too short, too long, odd, a character that is no digit anywhere: out is left as it was.
  for (std::string_view bad : {"abcde", "abcdef0", "abcdef00", "", "gbcdef", "abcdeg", "ab cde",
                               "0x0a0b", "abcd\xc3\xa9"}) {
    // A case like "abcdeg" has two good pairs before the bad digit, so writing while checking
    // would leave 0xab in the first byte.
    std::array<unsigned char, 3> kept{1, 2, 3};
    EXPECT_FALSE(bytes_from_hex(bad, kept)) << bad;
    EXPECT_EQ(kept, (std::array<unsigned char, 3>{1, 2, 3})) << bad;
  }
}

}  // namespace
}  // namespace common
