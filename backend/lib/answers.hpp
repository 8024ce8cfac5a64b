#pragma once
// Writing a command's answer: a body's result, held to the answer type its command declares,
// becomes the JSON the page receives, and every request is answered exactly once.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "backend/commands/answer.hpp"
#include "backend/shell/invoke.hpp"
#include "common/expected.hpp"
#include "common/json_write.hpp"
#include "common/text_pieces.hpp"
#include "common/type_traits.hpp"

namespace lib {

// JSON text that a body has written itself, answered as it is and never parsed again: whole,
// or in pieces made as the transport sends them.
struct RawJson {
  std::string text;
};
struct StreamedJson {
  std::shared_ptr<common::TextPieces> pieces;
};

// A successful answer: a JSON value, or JSON text a body has already written.
using Reply = std::variant<nlohmann::ordered_json, RawJson, StreamedJson>;
// What a body's run comes to: the answer, or the error text the page receives.
using Outcome = common::Expected<Reply>;

namespace detail {

template <class T>
constexpr bool kIsExpected = requires {
  typename T::value_type;
  typename T::error_type;
  requires std::is_same_v<T, common::Expected<typename T::value_type, typename T::error_type>>;
};

// A body answers the declared type itself, or that type's JSON text written by the body.
template <class Declared, class V>
constexpr bool kAnswers =
    std::is_same_v<V, Declared> || std::is_same_v<V, commands::Written<Declared>> ||
    std::is_same_v<V, commands::Streamed<Declared>>;

template <class V>
Reply reply_of(V&& value) {
  using T = std::remove_cvref_t<V>;
  if constexpr (common::is_instance_of<T, commands::Written>::value) {
    return RawJson{std::forward<V>(value).text};
  } else if constexpr (common::is_instance_of<T, commands::Streamed>::value) {
    return StreamedJson{std::forward<V>(value).pieces};
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Moved, not copied: a text answer can be a whole file.
    return Reply(std::in_place_type<nlohmann::ordered_json>, std::forward<V>(value));
  } else {
    return Reply(std::in_place_type<nlohmann::ordered_json>, common::json::write(value));
  }
}

}  // namespace detail

// A body's result (its value, or an Expected of it) as the answer of a command that answers
// `Declared`; a command that answers void answers null.
template <class Declared, class R>
Outcome to_outcome(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (detail::kIsExpected<T>) {
    using V = typename T::value_type;
    static_assert(detail::kAnswers<Declared, V>,
                  "a body answers its command's answer type (common/commands.hpp)");
    if (!result) return common::unexpected(std::string(std::forward<R>(result).error()));
    if constexpr (std::is_void_v<V>) {
      return Reply(std::in_place_type<nlohmann::ordered_json>, nullptr);
    } else {
      return detail::reply_of(*std::forward<R>(result));
    }
  } else {
    static_assert(detail::kAnswers<Declared, T>,
                  "a body answers its command's answer type (common/commands.hpp)");
    return detail::reply_of(std::forward<R>(result));
  }
}

namespace detail {
// Runs `body` and answers `responder` with its outcome; an exception thrown by the body becomes
// the error text "Command {command} failed: {what}", so a fault never leaves a call unanswered.
void answer_guarded(shell::Responder& responder, std::string_view command,
                    const std::function<Outcome()>& body) noexcept;
}  // namespace detail

}  // namespace lib
