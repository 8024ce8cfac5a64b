#pragma once
// The command registry: binds a body to each command of the list in common/commands.hpp. It
// matches a request's name, reads the command's arguments from the request's JSON object,
// supplies the injected application handle and offline store, and runs the body on the main
// thread (sync) or as a task on the command's lane of the async run time (async). Every request
// it accepts is answered exactly once.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "backend/commands/users.hpp"
#include "backend/offline/managed_storage.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/invoke.hpp"
#include "common/commands.hpp"

namespace lib {

// A command's name, how it runs and, when async, on which lane (common/commands.hpp).
using CommandSpec = common::CommandInfo;
using Mode = common::Mode;

// Every command, in the order of the list in common/commands.hpp.
std::span<const CommandSpec> command_table();

// The table index of the command named exactly `name` (same bytes, same length); none for any
// other name. One length test and a comparison with each name of that length (at most four in
// today's list); allocates nothing.
std::optional<std::size_t> find_command(std::string_view name) noexcept;

// The shell's command handler: false for a name that is no command (the request is left
// unanswered for the shell to refuse); true otherwise, the request then being answered before
// the return (sync commands and their argument errors) or later by its task (async commands).
bool dispatch_command(shell::InvokeRequest request);

// dispatch_command as the handler the shell's builder takes.
shell::CommandHandler command_handler();

// A successful answer: a JSON value, or JSON text a body has already written, whole or in
// pieces (answered as it is, never parsed again).
using Reply = std::variant<nlohmann::ordered_json, commands::RawJson, commands::StreamedJson>;
// What a body's run comes to: the answer, or the error text the page receives.
using Outcome = common::Expected<Reply>;

namespace detail {
// Runs `body` and answers `responder` with its outcome; an exception thrown by the body becomes
// the error text "Command {command} failed: {what}", so a fault never leaves a call unanswered.
void answer_guarded(shell::Responder& responder, std::string_view command,
                    const std::function<Outcome()>& body) noexcept;
}  // namespace detail

}  // namespace lib
