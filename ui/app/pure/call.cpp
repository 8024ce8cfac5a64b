#include "ui/app/pure/call.hpp"

namespace app {

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_member(std::string& members, std::string_view key, const std::string& value) {
  if (!members.empty()) members += ',';
  members += json_text(nlohmann::ordered_json(std::string(key)));
  members += ':';
  members += value;
}

}  // namespace app
