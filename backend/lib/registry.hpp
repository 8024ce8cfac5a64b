#pragma once
// The command registry: binds a body to each command of the list in common/commands.hpp. It
// matches a request's name, reads the command's arguments from the request's JSON object
// (arguments.hpp), supplies the injected application handle and offline store, runs the body on
// the main thread (sync) or as a task on the command's lane of the async run time (async), and
// answers with what the body returns (answers.hpp). Every request it accepts is answered exactly
// once.

#include <cstddef>
#include <optional>
#include <string_view>

#include "backend/lib/answers.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/invoke.hpp"

namespace lib {

// The index in common::kCommands of the command named exactly `name` (same bytes, same length);
// none for any other name. Allocates nothing.
std::optional<std::size_t> find_command(std::string_view name) noexcept;

// The shell's command handler: false for a name that is no command (the request is left
// unanswered for the shell to refuse); true otherwise, the request then being answered before
// the return (sync commands and their argument errors) or later by its task (async commands).
bool dispatch_command(shell::InvokeRequest request);

// dispatch_command as the handler the shell's builder takes.
shell::CommandHandler command_handler();

}  // namespace lib
