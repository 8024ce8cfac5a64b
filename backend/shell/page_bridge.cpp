#include "backend/shell/page_bridge.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "backend/shell/page_bridge_js.hpp"
#include "common/json_text_writer.hpp"
#include "common/script_global.hpp"

namespace shell {

namespace {

// page_bridge.js writes each value that a door fills in as a string literal of the value's name
// between two "@"s, so that the file is JavaScript as it stands (for a formatter and a linter);
// the literal, quotes and all, gives way to the value's own JavaScript.
constexpr std::string_view kOpen = "\"@", kClose = "@\"";
constexpr std::string_view kNames[] = {"GLOBAL",  "PREFIX",      "TOKEN_HEADER",
                                       "TOKEN",   "CREDENTIALS", "CACHE",
                                       "HANDLER", "FAILURE",     "MESSAGES"};

// Hands `text` each stretch of `script` outside its placeholders, and `name` each placeholder's
// name, in order. The script's own text has no other "@".
template <class Text, class Name>
constexpr void walk(std::string_view script, Text text, Name name) {
  for (auto open = script.find(kOpen); open != std::string_view::npos; open = script.find(kOpen)) {
    const auto close = script.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    text(script.substr(0, open));
    name(script.substr(open + kOpen.size(), close - open - kOpen.size()));
    script.remove_prefix(close + kClose.size());
  }
  text(script);
}

constexpr bool every_name_is_filled_in() {
  bool known = true;
  walk(
      kPageBridgeJs, [](std::string_view) {},
      [&](std::string_view name) {
        known = known && std::ranges::find(kNames, name) != std::ranges::end(kNames);
      });
  return known;
}
static_assert(every_name_is_filled_in(), "page_bridge.js has a placeholder that is not filled in");

// A JavaScript string literal holding `text`.
std::string literal(std::string_view text) {
  return common::json::dump_compact(nlohmann::json(std::string(text)));
}

}  // namespace

std::string page_bridge_script(const BridgeTransport& t) {
  // Each name's value, in the order of kNames.
  const std::string values[] = {
      literal(common::kScriptGlobal),
      literal(t.url_prefix),
      literal(t.token_header),
      literal(t.token),
      literal(t.credentials),
      literal(t.cache),
      literal(t.message_handler),
      literal(t.failure_text),
      t.prefer_messages ? "true" : "false",
  };
  static_assert(std::extent_v<decltype(values)> == std::size(kNames));
  std::string out;
  out.reserve(kPageBridgeJs.size() + 256);
  walk(
      kPageBridgeJs, [&](std::string_view text) { out += text; },
      [&](std::string_view name) {
        out += values[std::ranges::find(kNames, name) - std::ranges::begin(kNames)];
      });
  return out;
}

}  // namespace shell
