/*
 * Checks the gate's parts and its whole rule against tables of calls and origins. Each row names
 * its case, and that name is printed when the row fails. The gates are built with fixed tokens and
 * origins, so the tests need no window or server.
 */
#include "backend/shell/ipc_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell {
namespace {

TEST(SameSecret, OnlyEqualTextsMatch) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", "abc"));
  // The lengths are given because a view made from the bare literal would stop at the NUL, leaving
  // "a" on both sides and making the next pair equal.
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
  // A refused row differs from an admitted one in a single field, so it shows that this field
  // alone is enough to refuse. "t0keN" has the right length and fails in the byte comparison;
  // "t0ken " and "t0ke" already fail on their length.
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
  // Origins are compared as text and not parsed as addresses, so one trailing slash is enough to
  // refuse.
  EXPECT_FALSE(gate.origin_allowed("mirevel://localhost/"));
  EXPECT_TRUE(gate.token_matches("t0ken"));
  EXPECT_FALSE(gate.token_matches(std::nullopt));
}

TEST(IpcGate, OwnOriginIsOneOfTheGatesOriginsByteForByte) {
  const IpcGate gate("t0ken", {"mirevel://localhost", "http://127.0.0.1:1420"});
  struct Case {
    const char* what;
    std::string_view origin;
    bool own;
  };
  // Near misses of the two origins, since nothing is normalized before the comparison. The row
  // with a NUL gives 20 as its length: the origin has 19 characters, and the NUL must count as the
  // twentieth.
  const Case cases[] = {
      {"the window's origin", "mirevel://localhost", true},
      {"the other own origin", "http://127.0.0.1:1420", true},
      {"a port added", "mirevel://localhost:80", false},
      {"the port left out", "http://127.0.0.1", false},
      {"a longer port", "http://127.0.0.1:14200", false},
      {"a shorter port", "http://127.0.0.1:142", false},
      {"another host", "mirevel://127.0.0.1", false},
      {"a host that begins like ours", "mirevel://localhost.example", false},
      {"a host that is our host's beginning", "mirevel://localhos", false},
      {"userinfo", "mirevel://user@localhost", false},
      {"our host as userinfo", "mirevel://localhost@evil.example", false},
      {"a trailing dot", "mirevel://localhost.", false},
      {"a trailing dot before the port", "http://127.0.0.1.:1420", false},
      {"the scheme in capitals", "MIREVEL://localhost", false},
      {"the host in capitals", "mirevel://LOCALHOST", false},
      {"an empty path", "mirevel://localhost/", false},
      {"a path", "mirevel://localhost/index.html", false},
      {"a path after the port", "http://127.0.0.1:1420/", false},
      {"the bridge's scheme", "mirevel-ipc://localhost", false},
      {"https for http", "https://127.0.0.1:1420", false},
      {"no slashes", "mirevel:localhost", false},
      {"a blank before", " mirevel://localhost", false},
      {"a blank after", "mirevel://localhost ", false},
      {"a NUL after", std::string_view("mirevel://localhost\0", 20), false},
      {"an opaque origin", "null", false},
      {"nothing", "", false},
  };
  // The origin is printed as a quoted string with escapes, so that a blank or a NUL shows in the
  // message.
  for (const auto& c : cases)
    EXPECT_EQ(gate.is_own_origin(c.origin), c.own)
        << c.what << ": " << ::testing::PrintToString(std::string(c.origin));
}

TEST(IpcGate, AGateWithoutATokenAdmitsNothing) {
  // Both tokens are empty and would compare equal, so only the check for an empty gate token
  // refuses here; the frame and the absent Origin would pass.
  const IpcGate gate("", {"mirevel://localhost"});
  EXPECT_FALSE(gate.token_matches(""));
  EXPECT_FALSE(gate.admits({std::nullopt, "", true}));
}

}  // namespace
}  // namespace shell
