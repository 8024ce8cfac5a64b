#pragma once
// The application: built once from the builder and the application context, it owns the
// plug-ins, the managed state and the command bridge. The platform (shell/gtk) supplies the
// main loop, the windows and the native services behind the Platform interface.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/context/config.hpp"
#include "backend/context/permissions.hpp"
#include "backend/shell/dialog.hpp"
#include "backend/shell/invoke.hpp"
#include "backend/shell/key_value_store.hpp"
#include "backend/shell/plugin.hpp"
#include "backend/shell/state.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/expected.hpp"

namespace shell {

// ---- What the shell reads from the application context ------------------------------------

struct AssetResponse {
  std::string bytes;  // the decoded body
  std::string mime;   // e.g. "text/html", "application/wasm"
  // Sent as the Content-Security-Policy header when present (the pages have one).
  std::optional<std::string> content_security_policy;
};

// Looks an asset up by the request's path inside the app's origin, as the request gave it (still
// percent-encoded, with its leading slash, without query or fragment: "/", "/index.html").
// Nothing when there is no such asset. Called on the main thread.
using AssetSource = std::function<std::optional<AssetResponse>(std::string_view path)>;

// A window icon: raw 8-bit RGBA pixels, row after row with no padding (4 * width * height
// bytes). The pixels are constant data that outlive every window, so they are referenced, not
// copied.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct Context {
  std::string identifier;  // names the data folder
  std::string product_name;
  std::string version;
  // The windows as the application configures them; the shell honours the label, title, page
  // (`url`), size, and the create, resizable, maximized, visible and focus settings.
  std::vector<context::WindowConfig> windows;
  std::optional<WindowIcon> window_icon;  // every window's icon; none: the desktop's default
  AssetSource assets;
  // Extra scripts run at document start in the top frame, after the shell's own.
  std::vector<std::string> global_scripts;
  // The permission step: every call from the page passes it before it is dispatched. It says
  // where an admitted call goes, or refuses it with its error text. Unset: every call is
  // admitted and goes where its name says (context::command_route).
  std::function<common::Expected<context::CommandRoute>(std::string_view command)> permit;
  // The addresses the opener may hand to the desktop (see opener_allows). Empty: none.
  context::GlobalScope opener_scope;
};

// ---- What the platform supplies ---------------------------------------------------------------

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual common::Expected<void> maximize() = 0;
};

class Platform : public MainLoop {
 public:
  virtual Window* window(std::string_view label) = 0;
  // Main thread only; runs a nested loop until the dialog closes.
  virtual std::optional<std::filesystem::path> show_open_dialog(const OpenFileOptions& options) = 0;
  // Hands an address to the desktop's default handler.
  virtual bool launch_uri(const std::string& uri) = 0;
};

// ---- Commands ---------------------------------------------------------------------------------

class AppHandle;

// One command call from the page.
struct InvokeRequest;

// Handles every application command (names without "plugin:"). Returns false when the name is
// unknown; the shell then rejects the call with "Command {name} not found". Called on the main
// thread, one request at a time.
using CommandHandler = std::function<bool(InvokeRequest)>;

// Runs once on the main thread when the loop is ready, after the windows marked for creation
// exist and before any page loads or any command is dispatched.
using SetupHook = std::function<common::Expected<void>(App&)>;

class App {
 public:
  App(Context context, Platform& platform, std::vector<std::unique_ptr<Plugin>> plugins,
      SetupHook setup, CommandHandler handler);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  Platform& platform() { return platform_; }
  AppHandle handle();

  // Managed state, keyed by type; see StateManager.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return state_.manage<T>(std::forward<Args>(args)...);
  }
  template <class T>
  T& state() const {
    return state_.get<T>();
  }
  template <class T>
  T* try_state() const {
    return state_.try_get<T>();
  }

  Window* get_window(std::string_view label) { return platform_.window(label); }

  template <class P>
  P* plugin() const {
    for (auto& p : plugins_)
      if (auto* found = dynamic_cast<P*>(p.get())) return found;
    return nullptr;
  }

  // The data folder of this app (files::data_dir of the identifier, the application's when none
  // is set; not created); "unknown path" when it cannot be determined.
  common::Expected<std::filesystem::path> data_dir() const;

  // ---- Called by the platform, on the main thread ----

  // Runs the setup hook; from then on requests are dispatched.
  common::Expected<void> run_setup();
  // One call from the page. Requests that arrive before setup, or while another request is
  // being dispatched (a dialog's nested loop), wait their turn in arrival order.
  void invoke(std::string command, Payload payload, Deliver deliver);
  // After the loop has ended: lets each plug-in finish (pending saves are written).
  void shutdown();

 private:
  struct Pending {
    std::string command;
    Payload payload;
    Deliver deliver;
  };
  void dispatch(Pending call);
  bool route_plugin(InvokeRequest& request);
  void drain();

  Context context_;
  Platform& platform_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  StateManager state_;
  bool ready_ = false;
  bool dispatching_ = false;
  bool shut_down_ = false;
  std::deque<Pending> pending_;
};

// The handle that commands receive: cheap to copy, valid for the life of the process.
class AppHandle {
 public:
  explicit AppHandle(App& app) : app_(&app) {}
  App& app() const { return *app_; }

  common::Expected<std::filesystem::path> data_dir() const { return app_->data_dir(); }
  // The key-value store file `name` (relative names resolve in the data folder), the same one
  // for every call in a run.
  common::Expected<std::shared_ptr<KeyValueStore>> store(std::string_view name) const;
  // The native open-file dialog; see DialogPlugin::pick_file.
  std::optional<std::filesystem::path> pick_file(const OpenFileOptions& options) const;
  // Runs `task` on the async run time, in `lane` (see thread_pool.hpp).
  void spawn(std::function<void()> task, Lane lane = Lane::workers) const;

  template <class T>
  T& state() const {
    return app_->state<T>();
  }
  template <class T>
  T* try_state() const {
    return app_->try_state<T>();
  }

 private:
  App* app_;
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  Responder responder;
  AppHandle app;
};

class Builder {
 public:
  // Plug-ins are set up in the order they are registered.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  common::Expected<std::unique_ptr<App>> build(Context context, Platform& platform) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace shell
