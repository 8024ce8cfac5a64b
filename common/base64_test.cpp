/*
 * Checks the encoder on every tail length, on non-text bytes and on a long input.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RfcVectorsAndBinary) {
  struct Case {
    std::string in, out;
  };
  // The last input needs its explicit length, as it contains a zero byte.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
  };
  for (const auto& c : cases) EXPECT_EQ(common::base64_encode(c.in), c.out) << c.in;
}

TEST(Base64, LongInputHasNoLineBreaks) {
  std::string in(1000, '\x7f');
  auto out = common::base64_encode(in);
  // 333 full groups and one padded: 334 * 4.
  EXPECT_EQ(out.size(), 1336u);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

}  // namespace
