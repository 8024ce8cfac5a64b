#include "backend/lib/arguments.hpp"

namespace lib {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

common::Expected<offline::ManagedStorage*> Call::storage() const {
  if (auto* store = request_.app.try_state<offline::ManagedStorage>()) return store;
  return common::unexpected("state not managed for field `storage` on command `" + command() + "`");
}

common::Expected<const common::json::Value*> Call::lookup(std::string_view key) {
  const shell::Payload& payload = request_.payload;
  if (payload.raw) {
    return common::unexpected("command " + command() + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
  }
  if (!parsed_) parse();
  if (parse_error_) return common::unexpected(*parse_error_);
  const common::json::Value* value = arguments_ ? arguments_->find(key) : nullptr;
  if (!value)
    return common::unexpected("command " + command() + " missing required key " + std::string(key));
  return value;
}

// Only a payload that reads as a JSON object has arguments. Any other (none at all, another
// JSON value, or text that is not JSON) has none, so its first argument is a missing key.
void Call::parse() {
  parsed_ = true;
  const std::string& text = request_.payload.bytes;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;  // no arguments at all
  if (text.size() > kMaxArgumentBytes) {
    parse_error_ = "arguments larger than " + std::to_string(kMaxArgumentBytes >> 20) + " MiB";
    return;
  }
  auto parsed = common::json::parse(text, kMaxArgumentValues);
  if (!parsed) {
    // Past a bound the arguments are refused with the bound's reason; text that is simply not
    // JSON has no arguments.
    if (common::json::is_bound_error(parsed.error())) parse_error_ = std::move(parsed).error();
    return;
  }
  // The arguments are one JSON value: a key the text gives twice, at any depth, counts once with
  // its last value, so record readers never see a repeat from the page.
  parsed->collapse_duplicates();
  if (parsed->is_object()) arguments_ = std::move(*parsed);
}

}  // namespace lib
