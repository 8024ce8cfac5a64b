#pragma once
// One window of the app: a GTK window holding the web view that shows one of the app's pages,
// with the shell's scripts, the navigation rules (navigation.hpp), the page loaded again when
// its web process ends (page_restarts.hpp) and the script-message path of the command bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "backend/context/config.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/page_restarts.hpp"

namespace shell::gtk {

class GtkPlatform;

class GtkAppWindow : public Window {
 public:
  GtkAppWindow(GtkPlatform& platform, const context::WindowConfig& config);
  const std::string& label() const override { return config_.label; }
  common::Expected<void> maximize() override;
  // Sends the top frame to the window's page: the one navigation that the window follows.
  void load_page();
  // Null once the window is closed.
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_responsive_changed(WebKitWebView*, GParamSpec*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  void set_icon(const std::optional<WindowIcon>& icon);

  GtkPlatform& platform_;
  context::WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The page's address while the window's load of it has not yet been asked for.
  std::optional<std::string> sent_;
  PageRestarts restarts_;
  guint reload_source_ = 0;      // the pending load after the page's web process ended
  guint unanswered_source_ = 0;  // the end of a web process that stopped answering
};

}  // namespace shell::gtk
