#include "backend/lib/answers.hpp"

#include <exception>
#include <optional>

#include "common/json_text_writer.hpp"

namespace lib {

namespace {

using Json = nlohmann::ordered_json;

// A text answer's JSON form, made by the checked escaper in a string of the exact size; the text
// is let go before the answer is handed on. A text can be a whole file, and its JSON form up to
// six times as long (a NUL is written \u0000), so no second copy and no growing buffer. Text that
// is not valid UTF-8 takes nlohmann's writer, which replaces what is invalid.
std::optional<std::string> text_answer(Json& value) {
  std::string text = std::move(value.get_ref<std::string&>());
  auto out = common::json::checked_json_string(text);
  if (!out) {
    value = std::move(text);
    return std::nullopt;
  }
  value = nullptr;
  return out;
}

}  // namespace

namespace detail {

void answer_guarded(shell::Responder& responder, std::string_view command,
                    const std::function<Outcome()>& body) noexcept {
  try {
    try {
      Outcome out = body();
      if (!out) {
        responder.reject(std::move(out).error());
      } else if (auto* raw = std::get_if<RawJson>(&*out)) {
        responder.resolve(std::move(raw->text));
      } else if (auto* streamed = std::get_if<StreamedJson>(&*out)) {
        responder.resolve(std::move(streamed->pieces));
      } else if (auto& json = std::get<Json>(*out);
                 auto text = json.is_string() ? text_answer(json) : std::nullopt) {
        responder.resolve(std::move(*text));
      } else {
        responder.resolve(json);
      }
    } catch (const std::exception& e) {
      responder.reject("Command " + std::string(command) + " failed: " + e.what());
    } catch (...) {
      responder.reject("Command " + std::string(command) + " failed");
    }
  } catch (...) {
    // Not even the error text could be made (no memory): the responder, when it goes, still
    // rejects the call.
  }
}

}  // namespace detail

}  // namespace lib
