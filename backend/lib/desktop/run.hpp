#pragma once
// The desktop application: the shell's GTK platform over the application's builder. Kept apart
// from lib/ so that what runs without a window (the development server) links no GTK.

namespace lib {

// The application's run function: configures the shell, builds the context on its own thread,
// then hands the main thread to the event loop. Never returns: the process ends in the loop.
[[noreturn]] void run();

}  // namespace lib
