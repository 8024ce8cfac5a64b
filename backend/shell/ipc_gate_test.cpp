#include "backend/shell/ipc_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace shell {
namespace {

TEST(SameSecret, OnlyEqualTextsMatch) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", "abc"));
  EXPECT_TRUE(same_secret(std::string_view("a\0b", 3), std::string_view("a\0b", 3)));
  EXPECT_FALSE(same_secret(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(IpcGate, AdmitsOnlyTheTokenFromOurOwnTopFrame) {
  const IpcGate gate("t0ken", {"mirevel://localhost", "http://127.0.0.1:1420"});
  struct Case {
    const char* what;
    IpcCall call;
    bool admitted;
  };
  const Case cases[] = {
      {"our page, no Origin header", {std::nullopt, "t0ken", true}, true},
      {"our page, its Origin", {"mirevel://localhost", "t0ken", true}, true},
      {"the other own origin", {"http://127.0.0.1:1420", "t0ken", true}, true},
      {"no token", {std::nullopt, std::nullopt, true}, false},
      {"an empty token", {std::nullopt, "", true}, false},
      {"a wrong token", {std::nullopt, "t0keN", true}, false},
      {"a longer token", {std::nullopt, "t0ken ", true}, false},
      {"a token's prefix", {std::nullopt, "t0ke", true}, false},
      {"another origin", {"http://127.0.0.1:1421", "t0ken", true}, false},
      {"an origin by another name", {"http://localhost:1420", "t0ken", true}, false},
      {"an origin that only begins like ours",
       {"mirevel://localhost.example", "t0ken", true},
       false},
      {"an opaque origin", {"null", "t0ken", true}, false},
      {"an empty Origin header", {"", "t0ken", true}, false},
      {"a frame that is not our top frame", {std::nullopt, "t0ken", false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.admits(c.call), c.admitted) << c.what;

  EXPECT_TRUE(gate.origin_allowed(std::nullopt));
  EXPECT_TRUE(gate.origin_allowed("mirevel://localhost"));
  EXPECT_FALSE(gate.origin_allowed("mirevel://localhost/"));
  EXPECT_TRUE(gate.token_matches("t0ken"));
  EXPECT_FALSE(gate.token_matches(std::nullopt));
}

TEST(IpcGate, AGateWithoutATokenAdmitsNothing) {
  const IpcGate gate("", {"mirevel://localhost"});
  EXPECT_FALSE(gate.token_matches(""));
  EXPECT_FALSE(gate.admits({std::nullopt, "", true}));
}

}  // namespace
}  // namespace shell
