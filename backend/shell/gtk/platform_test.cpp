#include "backend/shell/gtk/platform.hpp"

#include <gtest/gtest.h>

namespace shell::gtk {
namespace {

// The addresses the asset scheme and the navigation rules are asked about, and whether each is
// on the app's own origin. An address's origin is its scheme, host and port, as the web has it:
// the path, the query and the user information are not part of it.
TEST(GtkPlatform, AnAddressIsOursOnlyOnTheOriginOfOurPages) {
  const GtkPlatform platform;
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"mirevel://localhost/", true},
      {"mirevel://localhost", true},
      {"mirevel://localhost/index.html", true},
      {"mirevel://localhost/a/b?c=d#e", true},
      {"MIREVEL://localhost/", true},  // a scheme has no letter case
      {"mirevel://reader@localhost/", true},
      {"mirevel://localhost:80/", false},
      {"mirevel://localhost:1/", false},
      {"mirevel://localhost./", false},
      {"mirevel://localhost%2e/", false},
      {"mirevel://LOCALHOST/", false},
      {"mirevel://127.0.0.1/", false},
      {"mirevel://localhost.example/", false},
      {"mirevel://localhost@evil.example/", false},
      {"mirevel-ipc://localhost/greet", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"mirevel:localhost", false},
      {"mirevel:///localhost", false},
      {" mirevel://localhost/", false},
      {"about:blank", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform.on_own_origin(c.uri), c.own) << (c.uri ? c.uri : "(no address)");
}

}  // namespace
}  // namespace shell::gtk
