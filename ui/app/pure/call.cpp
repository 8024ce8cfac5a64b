/*
 * Appends one member to an object's text; a non-empty buffer means a comma must come first, and
 * dumping the key as JSON quotes and escapes it.
 */
#include "ui/app/pure/call.hpp"

namespace app {

void append_member(std::string& members, std::string_view key, const std::string& value) {
  if (!members.empty()) members += ',';
  members += common::json::dump_compact(nlohmann::ordered_json(std::string(key)));
  members += ':';
  members += value;
}

}  // namespace app
