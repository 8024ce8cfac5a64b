#pragma once

#include "backend/shell/app.hpp"

namespace lib {

// The shell configured as the application: its plug-ins in set-up order, the set-up hook and the
// command handler. The desktop run and the development server both start from it.
shell::Builder app_builder();

// The application's run function: configures the shell, builds the context on its own thread,
// then hands the main thread to the event loop. Never returns: the process ends in the loop.
[[noreturn]] void run();

}  // namespace lib
