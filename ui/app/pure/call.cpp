#include "ui/app/pure/call.hpp"

namespace app {

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Args::key(std::string_view k) {
  if (!body_.empty()) body_ += ',';
  body_ += json_text(nlohmann::ordered_json(std::string(k)));
  body_ += ':';
}
Args& Args::text(std::string_view k, const std::string& v) {
  key(k);
  body_ += json_text(nlohmann::ordered_json(v));
  return *this;
}
Args& Args::boolean(std::string_view k, bool v) {
  key(k);
  body_ += v ? "true" : "false";
  return *this;
}
Args& Args::integer(std::string_view k, std::int64_t v) {
  key(k);
  body_ += std::to_string(v);
  return *this;
}
Args& Args::json(std::string_view k, const std::string& json_text) {
  key(k);
  body_ += json_text;
  return *this;
}

}  // namespace app
