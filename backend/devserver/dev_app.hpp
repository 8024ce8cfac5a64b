#pragma once
// The application as the development server runs it: the app's plug-ins and command registry
// on the window-less task loop.

#include <memory>
#include <string>

#include "backend/devserver/task_loop.hpp"
#include "backend/shell/app.hpp"
#include "common/expected.hpp"

namespace devserver {

// Builds the application on `loop` and runs its setup hook; call on the loop's thread before
// run().
common::Expected<std::unique_ptr<shell::App>> build_app(TaskLoop& loop);

// Hands one call to the application on the loop's thread and waits for its answer; a call
// still waiting when the loop quits is answered with an error text.
shell::PageReply invoke_on_loop(TaskLoop& loop, shell::App& app, std::string command,
                                shell::Payload payload);

}  // namespace devserver
