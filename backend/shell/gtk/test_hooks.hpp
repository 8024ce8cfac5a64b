#pragma once
// What the window does differently in builds with the test hooks (MIREVEL_TEST_HOOKS), all in one
// place. Without them each hook is inert: it answers the release behaviour and does nothing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/shell/invoke.hpp"

namespace shell::gtk::test_hooks {

// WebKitWebDriver starts the app itself with "--automation" among its arguments (any others are
// ignored); read from /proc so that main() stays argument-free.
bool automation_requested();

// When automation is requested: lets the driver's session control the web context, driving the
// view `main_view(data)` answers (the main window's), once. The session gets no window of its
// own, as the app opens no second window for anyone.
using MainView = WebKitWebView* (*)(gpointer data);
void allow_automation(WebKitWebContext* context, MainView main_view, gpointer data);

// MIREVEL_TEST_PAGE names an HTML file served in place of the UI's page (for `path` "", "/" or
// "/index.html"), so that a benchmark can compare the UI's start-up with a minimal page in the
// same shell.
std::optional<std::string> page_in_place_of(const char* path);

// MIREVEL_TEST_IPC=message: the page starts on the script-message path instead of fetch.
bool prefer_messages();

// MIREVEL_TEST_SCRIPT names a script file that drives the page in tests; injected after the
// app's own scripts.
std::optional<std::string> page_script();

// The page's console messages go to standard output, for the test logs.
void configure(WebKitSettings* settings);

// MIREVEL_TEST_IPC_LOG names a file that gets one line per answered call,
// "{path} {command} ok|error {body}", so the desktop test can see the round trip.
// An answer sent in pieces gets its line from log_pieces instead, once its last piece is made:
// "{path} {command} ok|error ({bytes} bytes in pieces over {ms} ms from {start}, longest piece {us}
// us)", the start in milliseconds of the monotonic clock.
void log_reply(const char* path, const std::string& command, const PageReply& reply);
std::shared_ptr<common::TextPieces> log_pieces(const char* path, const std::string& command,
                                               std::shared_ptr<common::TextPieces> pieces);

// MIREVEL_TEST_NAVIGATION_LOG names a file that gets one line per navigation the window
// decided, "{follow|ignore|to_desktop} {address}", so that a test sees that a navigation was
// refused rather than not yet made.
void log_navigation(std::string_view verdict, std::string_view uri);

// MIREVEL_TEST_LOOP_PROBE names a file that gets how long the main loop kept a source of the
// window's redraw priority waiting at worst, when (from the window's start), and each turn that
// came later than a frame, rewritten at each such turn: "worst_wait_us {n} at_ms {ms}
// later_than_a_frame {count} since {start} turns {at ms}:{waited ms} ...", the probe's start in
// milliseconds of the monotonic clock and each turn's time from it.
void start_loop_probe();

}  // namespace shell::gtk::test_hooks
