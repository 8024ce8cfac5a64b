/*
 * Carries the shell's platform calls over to GTK and WebKit: it queues work on the main loop,
 * finds windows, and decides whether a request comes from the app's own pages. start() has to run
 * before on_ready(), because it stores the app and makes the web context. The code here only adds
 * to windows_; an entry whose gtk_window() is null counts as closed, which is how lookups pass
 * over it and how window_closed() learns that none is left.
 */
#include "backend/shell/gtk/platform.hpp"

#include <cstdio>
#include <cstdlib>

#include "backend/context/config.hpp"
#include "backend/shell/gtk/core_script.hpp"
#include "backend/shell/gtk/file_dialog.hpp"
#include "backend/shell/gtk/run.hpp"
#include "backend/shell/gtk/scheme_handlers.hpp"
#include "backend/shell/gtk/test_hooks.hpp"
#include "backend/shell/gtk/window.hpp"
#include "backend/shell/token.hpp"

namespace shell::gtk {

namespace {

std::string ipc_token() {
  auto token = random_token();
  if (!token) fatal("Failed to create the IPC token: " + token.error());
  return std::move(*token);
}

}  // namespace

void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush stdio, so the flush has to
  // come first.
  std::_Exit(101);
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host) {
    out.append(scheme).append("://").append(host);
    if (int port = g_uri_get_port(parsed); port != -1) out.append(":").append(std::to_string(port));
  }
  g_uri_unref(parsed);
  return out;
}

std::unique_ptr<web_fonts::WebProcessFonts>& web_process_fonts() {
  static std::unique_ptr<web_fonts::WebProcessFonts> fonts;
  return fonts;
}

GtkPlatform::GtkPlatform()
    : main_(std::this_thread::get_id()), gate_(ipc_token(), {std::string(kOrigin)}) {}

// Defined here because deleting the windows needs the complete GtkAppWindow, which the header only
// declares.
GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::post(std::function<void()> fn) {
  // The source owns the heap copy of the function: it runs once, then the destroy callback deletes
  // it. Default priority puts it ahead of redraws, and functions posted one after another run in
  // that order.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Window* GtkPlatform::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label && w->gtk_window()) return w.get();
  return nullptr;
}

GtkAppWindow* GtkPlatform::main_window() {
  return static_cast<GtkAppWindow*>(window(context::kMainWindowLabel));
}

std::optional<std::filesystem::path> GtkPlatform::show_open_dialog(const OpenFileOptions& options) {
  GtkAppWindow* main = main_window();
  return run_open_dialog(main ? main->gtk_window() : nullptr, options);
}

bool GtkPlatform::launch_uri(const std::string& uri) {
  GError* error = nullptr;
  GAppLaunchContext* launch = g_app_launch_context_new();
  // The app may have changed FONTCONFIG_FILE for its own web process; the launched program gets
  // the value the app found.
  web_fonts::restore_for_launch(launch);
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
  g_object_unref(launch);
  if (error) g_error_free(error);
  return ok;
}

void GtkPlatform::start(App& app) {
  app_ = &app;
  web_context_ = webkit_web_context_new();
  // Both handlers keep `this` as their data, so the platform has to outlive the web context.
  webkit_web_context_register_uri_scheme(web_context_, kAssetScheme.data(), serve_asset, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kIpcScheme.data(), serve_ipc, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (auto scheme : {kAssetScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.data());
    // Without this the page, whose origin is on one scheme, could not fetch from the other.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.data());
  }
  // The main window does not exist yet, so the view is looked up when a session asks for it.
  test_hooks::allow_automation(
      web_context_,
      [](gpointer self) -> WebKitWebView* {
        GtkAppWindow* main = static_cast<GtkPlatform*>(self)->main_window();
        return main ? main->view() : nullptr;
      },
      this);
  test_hooks::start_loop_probe();
}

void GtkPlatform::on_ready() {
  // The web views start their web process with the fonts' file as it is now.
  if (auto& fonts = web_process_fonts()) fonts->finish();
  for (auto& config : app_->context().windows)
    if (config.create) windows_.push_back(std::make_unique<GtkAppWindow>(*this, config));
  if (auto setup = app_->run_setup(); !setup) fatal("Failed to setup app: " + setup.error());
  // Pages load only now, so no command can arrive before the setup hook has placed its state.
  for (auto& w : windows_) w->load_page();
  // With no window created, window_closed() would have nothing to report, so the loop is ended
  // here.
  if (windows_.empty()) gtk_main_quit();
}

void GtkPlatform::window_closed() {
  for (auto& w : windows_)
    if (w->gtk_window()) return;
  gtk_main_quit();
}

bool GtkPlatform::on_own_origin(const char* uri) const {
  return gate_.is_own_origin(origin_of(uri));
}

bool GtkPlatform::from_own_top_frame(WebKitWebView* view) const {
  if (!view) return false;
  // The address is the one the view shows at the time of the call, so a view that has navigated
  // elsewhere no longer passes.
  for (auto& w : windows_)
    if (w->view() == view) return on_own_origin(webkit_web_view_get_uri(view));
  return false;
}

}  // namespace shell::gtk
