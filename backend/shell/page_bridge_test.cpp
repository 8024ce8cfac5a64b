/*
 * Checks the text that page_bridge_script returns, for two sample transports and for values with
 * awkward characters. The script is not run: the tests search it for whole JavaScript statements,
 * so a change to a variable's name or spacing there fails them just as a wrong value does.
 */
#include "backend/shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

bool has(const std::string& script, const std::string& part) {
  return script.find(part) != std::string::npos;
}

TEST(PageBridge, EveryPlaceholderIsFilledWithItsValue) {
  struct Case {
    const char* what;
    BridgeTransport transport;
    // Both cases give four lines; a missing one would be a null pointer, from which has() cannot
    // build its std::string.
    const char* lines[4];
  };
  const Case cases[] = {
      {"a door with a token header and the script-message fallback",
       {.url_prefix = "mirevel-ipc://localhost/",
        .token_header = "X-Mirevel-Token",
        .token = "0a1b2c",
        .message_handler = "mirevelIpc",
        .prefer_messages = true},
       {"var prefix = \"mirevel-ipc://localhost/\";", "var tokenHeader = \"X-Mirevel-Token\";",
        "var token = \"0a1b2c\";", "var preferMessages = true;"}},
      {"a door with cookie credentials and a rejection text",
       {.url_prefix = "/ipc/",
        .credentials = "same-origin",
        .cache = "no-store",
        .failure_text = "IPC request failed: "},
       {"var tokenHeader = \"\";", "var credentials = \"same-origin\";",
        "var failure = \"IPC request failed: \";", "var handlerName = \"\";"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = page_bridge_script(c.transport);
    // No value in the cases holds an at sign, so one found here comes from the script's own text,
    // such as a placeholder left unfilled.
    EXPECT_FALSE(has(script, "@")) << script;
    EXPECT_TRUE(has(script, "if (window[\"__MIREVEL__\"]) return;"));
    EXPECT_TRUE(has(script, "Object.defineProperty(window, \"__MIREVEL__\", {"));
    for (const char* line : c.lines) EXPECT_TRUE(has(script, line)) << line;
  }
}

// A value is one string literal in the script: quotes and backslashes are escaped, and a
// placeholder's name inside a value is not filled in again.
TEST(PageBridge, AValueStaysInsideItsLiteral) {
  const std::string script = page_bridge_script(
      {.url_prefix = "/ipc/", .token = "a\"b\\c@PREFIX@\n", .failure_text = "@TOKEN@"});
  // The newline must come out as a backslash and an n, since a raw line break inside a quoted
  // JavaScript string is a syntax error.
  EXPECT_TRUE(has(script, "var token = \"a\\\"b\\\\c@PREFIX@\\n\";")) << script;
  EXPECT_TRUE(has(script, "var failure = \"@TOKEN@\";")) << script;
  EXPECT_TRUE(has(script, "var prefix = \"/ipc/\";")) << script;
}

}  // namespace
}  // namespace shell
