/*
 * Holds the table of commands that windows may call and decides whether a given call goes through.
 * The built-in module lists are expanded once into full command keys, each with an entry naming
 * the main window. A decision first classifies the command by its prefix, then looks up the
 * entries that match the caller's labels and execution context. Denials are consulted before
 * grants, and a command without a matching grant yields an empty result.
 */
#include "backend/context/permissions.hpp"

#include <algorithm>

#include "backend/context/config.hpp"

namespace context {
namespace {

struct ModuleGrant {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// What the default sets of `core`, `dialog` and `opener` expand to, module by module.
const std::vector<ModuleGrant>& granted_commands() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The views inside point to string literals.
  static const std::vector<ModuleGrant> grants = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "shell_version", "version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  };
  return grants;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-tracking point per "*": linear in practice, never recursive.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // p and t walk the pattern and the text. star is the position of the last "*" seen, and mark is
  // where the text after its run begins.
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star is first tried with an empty run: the pattern moves on and the text stays where
      // it is.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes right after it.
      // For "*ab" against "aab", the first try fails at the second "a"; mark then becomes 1 and
      // "ab" matches from there.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, only trailing stars may remain in the pattern, so "a?" does not
  // match "a".
  return p == pattern.size();
}

namespace {

bool entry_matches(const GrantEntry& entry, std::string_view window, std::string_view webview,
                   ExecutionContext origin) {
  if (entry.context != origin) return false;
  auto hit = [](const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& p) { return p.matches(label); });
  };
  // Either label is enough. An empty pattern list matches nothing, so an entry that names only
  // windows is decided by the window label alone.
  return hit(entry.windows, window) || hit(entry.webviews, webview);
}

}  // namespace

PermissionAuthority PermissionAuthority::resolved() {
  PermissionAuthority authority;
  for (const ModuleGrant& grant : granted_commands()) {
    for (std::string_view command : grant.commands) {
      // The module is part of the key because command names repeat: "new" exists under image, menu
      // and tray. The prefix must be the one that command_route tests, or a granted command would
      // be routed as an application command.
      std::string key =
          std::string(kPluginPrefix) + std::string(grant.module) + "|" + std::string(command);
      GrantEntry entry;
      entry.windows.emplace_back(std::string(kMainWindowLabel));
      authority.allowed_[std::move(key)].push_back(std::move(entry));
    }
  }
  // The opener's "allow-default-urls" allows no command; it only carries this scope.
  authority.global_["opener"] = GlobalScope{
      {{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}},
      {},
  };
  return authority;
}

// The returned pointers refer to entries inside this object, so they must not outlive it or a
// change to its entries.
std::vector<const GrantEntry*> PermissionAuthority::query(std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          ExecutionContext origin) const {
  std::vector<const GrantEntry*> found;
  // One matching denial ends the query with an empty result, whatever has been granted. A denial
  // for another window or context does not count, and the lookup goes on to the grants.
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second)
      if (entry_matches(entry, window_label, webview_label, origin)) return found;
  }
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return found;
  // Collects every matching entry instead of stopping at the first, so the caller sees all the
  // grants that apply.
  for (const GrantEntry& entry : allowed->second)
    if (entry_matches(entry, window_label, webview_label, origin)) found.push_back(&entry);
  return found;
}

// The views point into the keys of allowed_, so they are valid only as long as those keys exist.
std::vector<std::string_view> PermissionAuthority::allowed_commands() const {
  std::vector<std::string_view> keys;
  for (const auto& [key, entries] : allowed_) keys.push_back(key);
  return keys;
}

common::Expected<CommandRoute> decide_command(const PermissionAuthority& authority,
                                              std::string_view command,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              ExecutionContext origin) {
  auto refused = [&] {
    return common::unexpected("Command " + std::string(command) + " not allowed by ACL");
  };
  const CommandRoute route = command_route(command);
  // An empty result stands for both "denied" and "never granted"; the two lead to the same
  // refusal.
  const bool granted = !authority.query(command, window_label, webview_label, origin).empty();
  if (route == CommandRoute::plugin) {
    // The channel fetch is every page's; every other plug-in command needs the grant.
    if (command != kChannelFetchCommand && !granted) return refused();
  } else if (authority.has_app_manifest() && !granted) {
    // Application commands are checked only when the application declares its own permissions.
    return refused();
  }
  return route;
}

// Goes by the prefix alone, so an unknown command that carries it is still routed as a plug-in
// command and then fails for want of a grant.
CommandRoute command_route(std::string_view command) {
  return command.starts_with(kPluginPrefix) ? CommandRoute::plugin : CommandRoute::application;
}

}  // namespace context
