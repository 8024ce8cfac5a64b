#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace context {

// Where a call comes from: a page that the shell itself serves, or anything else.
enum class ExecutionContext { local, remote };

// Shell-style glob over labels and URLs: "*" matches any run of characters, "?" any one.
bool glob_matches(std::string_view pattern, std::string_view text);

class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view text) const { return glob_matches(pattern_, text); }
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

struct GrantEntry {
  ExecutionContext context = ExecutionContext::local;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

// One allow or deny value of a module's global scope; the opener's values name URL patterns.
struct ScopeValue {
  std::string url;
};
struct GlobalScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// Shell and plug-in command names have this prefix: "plugin:<module>|<command>".
inline constexpr std::string_view kPluginPrefix = "plugin:";
// The shell's channel-data fetch, which every page may call.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// The grant resolved at build time; at run time it is only looked up.
class PermissionAuthority {
 public:
  // The grant of the window "main": the default permission sets of the core, dialog and opener
  // catalogues. The file-system and key-value store plug-ins grant the page nothing.
  static PermissionAuthority resolved();

  // Grant entries that let `command` run for this caller; empty means not allowed.
  std::vector<const GrantEntry*> query(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label,
                                       ExecutionContext origin) const;

  // Every allowed command key, in byte order.
  std::vector<std::string_view> allowed_commands() const;
  const std::map<std::string, GlobalScope, std::less<>>& global_scope() const { return global_; }
  // Whether the application declares permissions of its own (it does not).
  bool has_app_manifest() const { return app_manifest_; }

 private:
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed_;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied_;
  std::map<std::string, GlobalScope, std::less<>> global_;
  bool app_manifest_ = false;
};

// Where a command call goes, by its name.
enum class CommandRoute {
  plugin,       // "plugin:<module>|<command>": a shell or plug-in command
  application,  // goes on to the command registry, which refuses names it does not know
};

CommandRoute command_route(std::string_view command);

// The permission step of one command call: where the call goes, or the refusal. A refused
// plug-in command yields "Command <name> not allowed by ACL".
common::Expected<CommandRoute> decide_command(const PermissionAuthority& authority,
                                              std::string_view command,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              ExecutionContext origin);

}  // namespace context
