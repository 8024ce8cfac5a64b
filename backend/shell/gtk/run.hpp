#pragma once
// The GTK 3 + WebKitGTK platform of the shell. This header includes no GTK.

#include "backend/shell/app.hpp"

namespace shell::gtk {

// The origin every page of the app is served from.
inline constexpr std::string_view kAssetScheme = "mirevel";
inline constexpr std::string_view kOrigin = "mirevel://localhost";

// Builds the application from `builder` and `context` and runs the main loop on this thread.
// When the loop is ready it creates the windows marked for creation, runs the setup hook, and
// only then loads their pages. Ends the process with status 0 when the last window closes, or
// with status 101 and a message on standard error when the app cannot be built or set up.
[[noreturn]] void run(Builder builder, Context context);

}  // namespace shell::gtk
