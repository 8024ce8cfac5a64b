/*
 * Checks the permission grant and the decisions taken from it, with glob matching tested on its
 * own. The tests that need an authority share one resolved instance and only read it. The first
 * pins the allowed keys by number, order and module, then looks up each key as the window "main"
 * would. The decision table sends commands from several windows and origins through decide_command
 * and compares the route or the exact refusal text. The expected sets are written out here, so a
 * change to the default grant needs a matching change in these tables.
 */
#include "backend/context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace context {
namespace {

const PermissionAuthority& authority() {
  // A function-local static is resolved on the first call and then shared, so the tests do not
  // depend on the order in which they run.
  static const PermissionAuthority resolved = PermissionAuthority::resolved();
  return resolved;
}

TEST(Grant, AllowsTheDefaultSetsOfCoreDialogAndOpener) {
  auto keys = authority().allowed_commands();
  // The per-module counts below add up to this same 95, so a command added to or dropped from the
  // grant changes both.
  ASSERT_EQ(keys.size(), 95u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::map<std::string, int> per_module;
  for (std::string_view key : keys) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    size_t bar = key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    // 7 is the length of "plugin:". In "plugin:dialog|open" the bar is at index 13, so substr(7,
    // 6) gives "dialog".
    ++per_module[std::string(key.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected = {
      {"app", 7},  {"dialog", 5},    {"event", 4}, {"image", 5},   {"menu", 22},   {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 26},
  };
  EXPECT_EQ(per_module, expected);
  for (std::string_view key : keys) {
    auto entries = authority().query(key, "main", "main", ExecutionContext::local);
    // An assertion rather than an expectation, because the lines below read entries[0], which an
    // empty result does not have.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0]->windows.size(), 1u);
    EXPECT_EQ(entries[0]->windows[0].text(), "main");
    EXPECT_TRUE(entries[0]->webviews.empty());
    EXPECT_FALSE(entries[0]->scope_id.has_value());
  }
  EXPECT_FALSE(authority().has_app_manifest());
}

TEST(DecideCommand, PluginCommandsNeedTheGrantApplicationCommandsPass) {
  struct Case {
    std::string command;
    std::string window;
    ExecutionContext origin;
    std::optional<CommandRoute> route;  // none: refused
  };
  const auto local = ExecutionContext::local;
  const auto remote = ExecutionContext::remote;
  // The near misses matter as much as the hits: "main2" shows that a label must match as a whole,
  // and the trailing space in "plugin:dialog|open " that the command must match exactly.
  // "dialog|open" lacks the prefix, so it takes the application route, where unknown names are
  // left to the registry.
  const std::vector<Case> cases = {
      {"plugin:dialog|open", "main", local, CommandRoute::plugin},
      {"plugin:dialog|open", "other", local, std::nullopt},
      {"plugin:dialog|open", "main2", local, std::nullopt},
      {"plugin:dialog|open", "", local, std::nullopt},
      {"plugin:dialog|open", "main", remote, std::nullopt},
      {"plugin:opener|open_url", "main", local, CommandRoute::plugin},
      {"plugin:app|shell_version", "main", local, CommandRoute::plugin},
      {"plugin:window|title", "main", local, CommandRoute::plugin},
      {"plugin:window|close", "main", local, std::nullopt},  // not in the core defaults
      {"plugin:fs|read_file", "main", local, std::nullopt},
      {"plugin:fs|write_file", "main", local, std::nullopt},
      {"plugin:store|get", "main", local, std::nullopt},
      {"plugin:store|load", "main", local, std::nullopt},
      {"plugin:dialog|open ", "main", local, std::nullopt},
      {"plugin:dialog", "main", local, std::nullopt},
      {"plugin:", "main", local, std::nullopt},
      {std::string(kChannelFetchCommand), "other", remote, CommandRoute::plugin},
      {"login", "main", local, CommandRoute::application},
      {"get_offline_novels", "other", remote, CommandRoute::application},
      {"no_such_command", "main", local, CommandRoute::application},
      {"dialog|open", "main", local, CommandRoute::application},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    // The window's label also serves as the webview's label, so no case here tells the two apart.
    auto decision = decide_command(authority(), c.command, c.window, c.window, c.origin);
    if (c.route) {
      ASSERT_TRUE(decision.has_value()) << decision.error();
      EXPECT_EQ(*decision, *c.route);
    } else {
      ASSERT_FALSE(decision.has_value());
      EXPECT_EQ(decision.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Which addresses these values let through is the opener's rule, tested with the opener
// (backend/shell/invoke_test.cpp).
TEST(Opener, GlobalScopeAllowsWebMailAndPhoneLinksOnly) {
  const auto& scope = authority().global_scope();
  // Checked before at("opener"), so a second module with a global scope fails here instead of
  // going unnoticed.
  ASSERT_EQ(scope.size(), 1u);
  const GlobalScope& opener = scope.at("opener");
  std::vector<std::string> allow;
  for (const ScopeValue& v : opener.allow) allow.push_back(v.url);
  // Comparing vectors makes the order of the patterns count, as well as their text.
  EXPECT_EQ(allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(GlobPattern, MatchesWholeLabels) {
  // "*" may stand for nothing, so "a*b" matches "ab" and "*" matches the empty text, while "?"
  // needs exactly one character, so "m?in" does not match "min".
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"main", "main", true}, {"main", "mainx", false}, {"main", "mai", false},
      {"m*", "main", true},   {"m?in", "main", true},   {"m?in", "min", false},
      {"*", "", true},        {"a*b*c", "aXbYc", true}, {"a*b", "ab", true},
      {"a*b", "abc", false},  {"*x", "yyyx", true},     {"**", "abc", true},
  };
  for (const auto& [pattern, text, match] : cases)
    EXPECT_EQ(GlobPattern(pattern).matches(text), match) << pattern << " ~ " << text;
}

}  // namespace
}  // namespace context
