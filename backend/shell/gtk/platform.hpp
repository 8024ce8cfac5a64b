#pragma once
// The shell's platform on GTK: the main loop, the web context with the app's two schemes, the
// windows, and the IPC gate that every call from a page passes. Used by the files of shell/gtk
// only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/shell/app.hpp"
#include "backend/shell/gtk/web_fonts.hpp"
#include "backend/shell/ipc_gate.hpp"

namespace shell::gtk {

class GtkAppWindow;

// Writes `line` to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& line);

// "scheme://host" of an address (with ":port" when it names one), or empty when it has none.
std::string origin_of(const char* uri);

// The web process's fonts (web_fonts.hpp), made while the app starts.
std::unique_ptr<web_fonts::WebProcessFonts>& web_process_fonts();

class GtkPlatform : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  // Queued as an idle source rather than run at once: on a worker g_main_context_invoke could
  // run it right there if the main thread does not own the context at that moment.
  void post(std::function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }

  Window* window(std::string_view label) override;
  std::optional<std::filesystem::path> show_open_dialog(const OpenFileOptions& options) override;
  bool launch_uri(const std::string& uri) override;

  // Makes the web context and registers the app's schemes on it.
  void start(App& app);
  // Once the loop runs: creates the windows, runs the setup hook, then loads the pages.
  void on_ready();
  // A window was closed; the loop ends with the last one.
  void window_closed();

  App& app() { return *app_; }
  WebKitWebContext* web_context() const { return web_context_; }
  const IpcGate& gate() const { return gate_; }
  // The address is on the origin of the app's pages: the gate's own, which it alone decides.
  bool on_own_origin(const char* uri) const;

  // The call comes from one of our own views showing our own origin. Our script, which alone
  // knows the token, is injected into the top frame only.
  bool from_own_top_frame(WebKitWebView* view) const;

 private:
  GtkAppWindow* main_window();

  std::thread::id main_;
  IpcGate gate_;
  App* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<GtkAppWindow>> windows_;
};

}  // namespace shell::gtk
