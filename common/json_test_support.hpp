// Helpers for the JSON layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "common/json_value.hpp"

namespace common::json::testing {

// The value of a JSON text that must parse.
inline Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v) << text << ": " << v.error();
  return v ? *v : Value();
}

}  // namespace common::json::testing
