// The UI's single command-call path.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/commands.hpp"
#include "ui/app/pure/call.hpp"

namespace app {

// Sends the command named `command` with `args_json` (an object as JSON text; empty sends null).
// `done` gets the answer as JSON text, or the back end's error text. Never retried, never timed
// out. It may run after the caller's view is gone, so it must hold only shared state (signals,
// callbacks of `App`).
void invoke(const common::CommandInfo& command, const std::string& args_json,
            std::function<void(bool ok, std::string text)> done);

namespace detail {
// Stands for an answer of type T in the callback check: it becomes a T and nothing else, so a
// callback that would take the answer only through a conversion (a count as a bool, a number
// as another number) does not pass for one that takes it.
template <class T>
struct Exactly {
  template <class U>
  requires std::is_same_v<U, T>
  operator U() const;
};

// Whether `OnOk` takes the answer of a command that answers `Answer` (nothing for void).
template <class Answer, class OnOk>
constexpr bool kTakesAnswer = [] {
  if constexpr (std::is_void_v<Answer>) {
    return std::is_invocable_v<OnOk>;
  } else {
    return std::is_invocable_v<OnOk, Exactly<Answer>>;
  }
}();

template <class Answer, class OnOk, class OnFail>
std::function<void(bool, std::string)> answer_to(OnOk on_ok, OnFail on_fail) {
  static_assert(kTakesAnswer<Answer, OnOk>,
                "the answer callback takes the command's answer type (common/commands.hpp), or "
                "no value when it answers nothing");
  static_assert(std::is_null_pointer_v<OnFail> || std::is_invocable_v<OnFail, Failure>,
                "the failure callback takes an app::Failure, or is nullptr");
  if constexpr (kTakesAnswer<Answer, OnOk>) {
    return [on_ok = std::move(on_ok), on_fail = std::move(on_fail)](bool ok, std::string text) {
      auto fail = [&](Failure f) {
        if constexpr (!std::is_null_pointer_v<OnFail>) on_fail(std::move(f));
      };
      if (!ok) return fail(Failure{true, std::move(text)});
      if constexpr (std::is_void_v<Answer>) {
        on_ok();  // whatever the back end answered: the call succeeded
      } else {
        common::Expected<Answer> answer = common::json::read_text<Answer>(text);
        if (answer) {
          on_ok(std::move(*answer));
        } else {
          fail(Failure{false, std::move(answer).error()});
        }
      }
    };
  } else {
    return nullptr;
  }
}
}  // namespace detail

// Calls `command` (one of common/commands.hpp) with its arguments given by key, in order:
//   invoke_as(cmd::get_novel_by_id, {arg::mongo_uri(""), arg::novel_id(id)}, on_ok, on_fail);
// `on_ok` gets the answer read as the command's answer type (nothing for a command that answers
// null); `on_fail` gets the back end's error text or an answer that does not read as that type,
// and may be nullptr.
template <class Answer, class... K, class OnOk, class OnFail>
void invoke_as(const common::Command<Answer, K...>& command,
               Arguments<common::Command<Answer, K...>> args, OnOk on_ok, OnFail on_fail) {
  invoke(command, args.json(), detail::answer_to<Answer>(std::move(on_ok), std::move(on_fail)));
}
// The same for a command without arguments (null is sent).
template <class Answer, class... K, class OnOk, class OnFail>
void invoke_as(const common::Command<Answer, K...>& command, OnOk on_ok, OnFail on_fail) {
  static_assert(sizeof...(K) == 0, "this command takes arguments: give them by key");
  invoke(command, "", detail::answer_to<Answer>(std::move(on_ok), std::move(on_fail)));
}

// Sends `command` and lets its answer go, whatever it is.
template <class Answer, class... K>
void send(const common::Command<Answer, K...>& command,
          Arguments<common::Command<Answer, K...>> args) {
  invoke(command, args.json(), [](bool, std::string) {});
}
template <class Answer, class... K>
void send(const common::Command<Answer, K...>& command) {
  static_assert(sizeof...(K) == 0, "this command takes arguments: give them by key");
  invoke(command, "", [](bool, std::string) {});
}

}  // namespace app
