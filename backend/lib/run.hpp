#pragma once

namespace lib {

// The application's run function: configures the shell, builds the context on its own thread,
// then hands the main thread to the event loop. Never returns: the process ends in the loop.
[[noreturn]] void run();

}  // namespace lib
