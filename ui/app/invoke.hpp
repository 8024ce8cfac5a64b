// The UI's single command-call path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/commands.hpp"
#include "ui/app/pure/records.hpp"
#include "ui/app/texts.hpp"

namespace app {

// The commands and their argument keys, as the views name them.
namespace cmd = common::cmd;
namespace arg = common::arg;

// Why a call did not give the expected record.
struct Failure {
  bool rejected = false;  // the back end answered with an error text
  std::string text;       // that text, or the reader's diagnostic

  // As a view shows it: the back end's text as it is, a reader's after "Failed to parse: ".
  std::string shown() const { return rejected ? text : text::kParseFailed + text; }
};

// Sends `cmd` (one of common/commands.hpp) with `args_json` (an object as JSON text; empty sends
// null). `done` gets the answer as JSON text, or the failure. Never retried, never timed out.
// `done` may run after the caller's view is gone, so it must hold only shared state (signals,
// callbacks of `App`).
void invoke(const common::Command& cmd, const std::string& args_json,
            std::function<void(bool ok, std::string text)> done);

// The same, reading the answer with `read`; an unreadable answer is a failure too.
template <class T>
void invoke_as(const common::Command& cmd, const std::string& args_json,
               common::Expected<T> (*read)(std::string_view), std::function<void(T)> on_ok,
               std::function<void(Failure)> on_fail) {
  invoke(cmd, args_json,
         [read, on_ok = std::move(on_ok), on_fail = std::move(on_fail)](bool ok, std::string text) {
           if (!ok) {
             if (on_fail) on_fail(Failure{true, std::move(text)});
             return;
           }
           common::Expected<T> r = read(text);
           if (r) {
             if (on_ok) on_ok(std::move(*r));
           } else if (on_fail) {
             on_fail(Failure{false, std::move(r).error()});
           }
         });
}

}  // namespace app
