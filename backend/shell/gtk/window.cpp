/*
 * Builds the window and its web view, loads the page, and handles the view's signals until the
 * window is destroyed. The page's scripts reach the app through one message handler, whose answers
 * may come after the handler has returned. When the web process ends, a timer loads the page again
 * after the delay that restarts_ gives; a process that stops answering is ended first and then
 * takes the same path. Signals and timers carry a raw pointer to the window object, so on_destroy
 * removes the timers and clears the widget pointers that other methods test.
 */
#include "backend/shell/gtk/window.hpp"

#include <cstdio>
#include <string_view>

#include "backend/shell/gtk/core_script.hpp"
#include "backend/shell/gtk/page_call.hpp"
#include "backend/shell/gtk/platform.hpp"
#include "backend/shell/gtk/run.hpp"
#include "backend/shell/gtk/test_hooks.hpp"
#include "backend/shell/navigation.hpp"
#include "backend/shell/opener.hpp"
#include "common/expected.hpp"
#include "page_background.hpp"  // generated from the UI's style sheet

namespace shell::gtk {

namespace {

// Until the UI's own style sheet applies, the window, the view and the page shell's root show
// the UI's page background instead of the theme's and the shell sheet's light ones, so the first
// frames do not flash light. It is the colour of the UI sheet's html and body, so nothing changes
// once that sheet applies.
void use_page_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour;
  // A colour that GDK cannot parse leaves window, view and page root alike at their defaults.
  if (!gdk_rgba_parse(&colour, MIREVEL_PAGE_BACKGROUND)) return;
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + MIREVEL_PAGE_BACKGROUND + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, as the content manager does to the
  // sheet below.
  g_object_unref(css);
  // A user sheet: only !important outranks the shell sheet's :root rule.
  rule = std::string(":root { background-color: ") + MIREVEL_PAGE_BACKGROUND + " !important; }";
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(rule.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                              sheet);
  webkit_user_style_sheet_unref(sheet);
}

// Types without a case of their own, WEBKIT_NAVIGATION_TYPE_OTHER among them, become other.
NavigationCause cause_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationCause::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationCause::form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationCause::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationCause::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationCause::form_again;
    default:
      return NavigationCause::other;
  }
}

// The names go to the navigation log of the test hooks. There is no default label, so a compiler
// can warn about a verdict added without a name.
const char* verdict_name(NavigationVerdict verdict) {
  switch (verdict) {
    case NavigationVerdict::follow:
      return "follow";
    case NavigationVerdict::to_desktop:
      return "to_desktop";
    case NavigationVerdict::ignore:
      break;
  }
  return "ignore";
}

// Each text fills the brackets in the messages of on_web_process_terminated. The API reason is the
// one that follows when on_responsive_changed ends the process.
const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the window ended it";
  }
  return "it ended";
}

}  // namespace

common::Expected<void> GtkAppWindow::maximize() {
  // on_destroy sets window_ to null, so a call that comes after the window closed gets an error
  // instead of reaching a dead widget.
  if (!window_) return common::unexpected(std::string("the window is closed"));
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

// The pixbuf reads the constant pixels where they are (no copy, nothing to free); GTK keeps its
// own reference for the window.
void GtkAppWindow::set_icon(const std::optional<WindowIcon>& icon) {
  // The pixbuf is given a bare pointer and cannot tell how long the data is, so the size must be
  // exact: four bytes a pixel without padding between rows, 4096 bytes for 32 by 32. The factors
  // are widened before they are multiplied, which keeps the product out of int. An icon that fails
  // the test is passed over without an error.
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != std::size_t{4} * static_cast<std::size_t>(icon->width) *
                               static_cast<std::size_t>(icon->height))
    return;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                               icon->height, icon->width * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  g_object_unref(pixbuf);
}

GtkAppWindow::GtkAppWindow(GtkPlatform& platform, const context::WindowConfig& config)
    : platform_(platform), config_(config) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config_.width),
                              static_cast<int>(config_.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), config_.focus);
  if (config_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  set_icon(platform_.app().context().window_icon);

  // The scripts and the message handler go on the content manager before the view exists, so the
  // first page loaded already has them.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const bool prefer_messages = test_hooks::prefer_messages();
  auto add_script = [&](const std::string& source) {
    // Injection at document start runs the script ahead of the page's own. Frames inside the page
    // are left out, so they are not given the core script, which is made with the gate's token.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(core_script(platform_.gate().token(), prefer_messages));
  for (auto& extra : platform_.app().context().global_scripts) add_script(extra);
  if (auto script = test_hooks::page_script()) add_script(*script);
  // The name is passed as a C string, so kMessageHandler has to end in a null character. It is
  // also the detail of the signal below, which limits on_script_message to messages for this
  // handler. With no view yet, no message can arrive between registering and connecting.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kMessageHandler.data(), nullptr);
  std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);

  const gboolean automated = test_hooks::automation_requested() ? TRUE : FALSE;
  // These three properties can be set only at construction, which is why the view is made with
  // g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform_.web_context(),
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  // This needs the finished view, since the user sheet goes on the view's content manager.
  use_page_background(window_, view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The hook runs after the settings above, so a value it sets replaces theirs.
  test_hooks::configure(settings);
  // The handlers get this without a reference, so the object has to outlive the window's widgets.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   this);
  // No new windows, whatever asks for one.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (config_.visible) gtk_widget_show_all(window_);
}

void GtkAppWindow::load_page() {
  if (!view_) return;
  // The address is recorded before the load starts, because on_decide_policy hands it to the
  // navigation rule when WebKit asks about this very load.
  sent_ = std::string(kOrigin) + "/" + config_.url;
  // restarts_ learns when each load starts here and when a process ends in
  // on_web_process_terminated; it decides from these times whether to try again.
  restarts_.loading(PageRestarts::Clock::now());
  webkit_web_view_load_uri(view_, sent_->c_str());
}

// The page is gone with its process, and the window would keep its last frame with nothing
// behind it: the page comes back (it restores the saved login itself), as often as the policy
// lets it. The calls that the old page had made still get their answers, into requests that
// WebKit has stopped and that keep what they need.
void GtkAppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason why,
                                             gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // Nothing is loaded for a closed window, and an end reported while a reload is already waiting
  // neither counts again nor starts a second timer.
  if (!w->view_ || w->reload_source_) return;
  // An empty result means that the policy gives up; otherwise it is the delay in milliseconds
  // before the next load.
  const auto wait = w->restarts_.ended(PageRestarts::Clock::now());
  if (!wait) {
    std::fprintf(stderr,
                 "The page's web process ended (%s) again soon after each load; the window no "
                 "longer loads it.\n",
                 termination_text(why));
    return;
  }
  std::fprintf(stderr, "The page's web process ended (%s); the window loads the page again.\n",
               termination_text(why));
  w->reload_source_ = g_timeout_add(
      static_cast<guint>(wait->count()),
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(self);
        // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first. A stale id would
        // make the handler above ignore later ends, and on_destroy would try to remove a source
        // that is gone.
        w->reload_source_ = 0;
        w->load_page();
        return G_SOURCE_REMOVE;
      },
      w);
}

// A web process that stops answering (a script that never returns, styles that take minutes to
// match) keeps the window frozen as surely as one that ended: once it has not answered for
// PageRestarts::kUnanswered, the window ends it, and the page comes back as after any end.
void GtkAppWindow::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // The signal reports changes in both directions. An answer within the allowed time cancels the
  // countdown, so a later stall gets the full time again.
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    if (w->unanswered_source_) g_source_remove(w->unanswered_source_);
    w->unanswered_source_ = 0;
    return;
  }
  // A countdown already running is kept, so a repeated notification does not put off the end.
  if (w->unanswered_source_) return;
  w->unanswered_source_ = g_timeout_add_seconds(
      static_cast<guint>(PageRestarts::kUnanswered.count()),
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(self);
        w->unanswered_source_ = 0;
        // The state is asked for again when the time is up, so a process that answers by now is
        // left alone.
        if (w->view_ && !webkit_web_view_get_is_web_process_responsive(w->view_)) {
          std::fprintf(stderr,
                       "The page's web process has not answered for %d seconds; the window ends "
                       "it.\n",
                       static_cast<int>(PageRestarts::kUnanswered.count()));
          // WebKit reports this end through web-process-terminated, so the reload is left to
          // on_web_process_terminated.
          webkit_web_view_terminate_web_process(w->view_);
        }
        return G_SOURCE_REMOVE;
      },
      w);
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // Both timers hold this object's address and would otherwise fire after the window is gone.
  if (w->reload_source_) g_source_remove(w->reload_source_);
  w->reload_source_ = 0;
  if (w->unanswered_source_) g_source_remove(w->unanswered_source_);
  w->unanswered_source_ = 0;
  w->window_ = nullptr;
  w->view_ = nullptr;
  // The platform is told last, when the timers and pointers are already cleared, and w is not
  // touched afterwards.
  w->platform_.window_closed();
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  // A response decision is not a navigation decision, so it has to leave before the cast below.
  // FALSE hands it to WebKit's default handling, while TRUE further down says that the decision
  // has been made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* w = static_cast<GtkAppWindow*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string origin = origin_of(uri);
  // WebKit does not say which frame a navigation is in; a frame's carries the facts of the top
  // frame's script navigations, and the rule follows neither.
  const NavigationAction facts{
      .uri = uri ? uri : "",
      .origin = origin,
      .cause = cause_of(webkit_navigation_action_get_navigation_type(action)),
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .alt_or_meta =
          (webkit_navigation_action_get_modifiers(action) & (GDK_MOD1_MASK | GDK_META_MASK)) != 0,
  };
  const NavigationVerdict verdict = decide_navigation(w->platform_.gate(), facts, w->sent_);
  test_hooks::log_navigation(verdict_name(verdict), facts.uri);
  if (verdict == NavigationVerdict::follow) {
    // The recorded address serves for one followed navigation. Later ones are judged without it
    // until load_page sets it again, as it does after a restart.
    w->sent_.reset();
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The opener passes web, mail and phone addresses on to the desktop's handler.
  if (verdict == NavigationVerdict::to_desktop)
    if (auto* opener = w->platform_.app().plugin<OpenerPlugin>()) opener->open_url(uri);
  // An address for the desktop is ignored here too: the opener gets it and the view stays on its
  // page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkAppWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // Gives an empty string when the message is not an object or the property is missing or not a
  // string, so a malformed message goes on with empty fields.
  auto text_of = [&](const char* key) {
    std::string out;
    if (!jsc_value_is_object(value)) return out;
    JSCValue* v = jsc_value_object_get_property(value, key);
    if (v && jsc_value_is_string(v)) {
      // Taking the bytes with their length keeps null characters inside the text, where a C string
      // would end at the first one.
      GBytes* bytes = jsc_value_to_string_as_bytes(v);
      gsize n = 0;
      auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      // GBytes may give a null pointer when it holds nothing.
      out.assign(data ? data : "", n);
      g_bytes_unref(bytes);
    }
    if (v) g_object_unref(v);
    return out;
  };
  JSCContext* js = jsc_value_get_context(value);
  // The lambda copies the js pointer without taking a reference, so its user must keep the context
  // alive. That holds while this handler runs; for later answers, read below takes a reference.
  auto send = [js](WebKitScriptMessageReply* r, bool ok, const std::string& body) {
    JSCValue* obj = jsc_value_new_object(js, nullptr, nullptr);
    JSCValue* okv = jsc_value_new_boolean(js, ok);
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    JSCValue* bodyv = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    jsc_value_object_set_property(obj, "ok", okv);
    jsc_value_object_set_property(obj, "body", bodyv);
    // The reply does not take over the object, so all three values are released here.
    webkit_script_message_reply_return_value(r, obj);
    g_object_unref(bodyv);
    g_object_unref(okv);
    g_object_unref(obj);
  };
  // Script messages carry no Origin header.
  const std::string token = text_of("token");
  // The missing origin is passed as nullopt; the token and whether the view's top frame is the
  // app's own stand in the call for the sender.
  const IpcCall sender{std::nullopt, token, w->platform_.from_own_top_frame(w->view_)};
  // refuse and read capture this handler's locals by reference, so they may run only before it
  // returns. send captures copies and may run later.
  take_call(w->platform_.app(), w->platform_.gate(), sender,
            {.name = "message",
             .sends_pieces = false,  // a message's reply is one string
             .refuse = [&](std::string_view text) { send(reply, false, std::string(text)); },
             .read = [&]() -> std::optional<PageCall> {
               PageCall call{text_of("cmd"), {}};
               JSCValue* raw = jsc_value_is_object(value)
                                   ? jsc_value_object_get_property(value, "raw")
                                   : nullptr;
               call.payload.raw = raw && jsc_value_to_boolean(raw);
               if (raw) g_object_unref(raw);
               call.payload.bytes = text_of("body");
               // A raw body travels as base64 text, since a message string cannot hold arbitrary
               // bytes: "aGk=" becomes the two bytes "hi". Other bodies stay as the text that was
               // sent.
               if (call.payload.raw) {
                 gsize n = 0;
                 guchar* decoded = g_base64_decode(call.payload.bytes.c_str(), &n);
                 call.payload.bytes.assign(reinterpret_cast<char*>(decoded), n);
                 g_free(decoded);
               }
               // These two references keep the reply and the context alive until the answer, and
               // send releases them. A call that was read must therefore be sent exactly one
               // answer: none would leak both, and a second would use released objects. A refusal
               // before read takes no references and has none to release.
               webkit_script_message_reply_ref(reply);
               g_object_ref(js);
               return call;
             },
             .send =
                 [reply, js, send](PageReply answer, const std::string&) {
                   send(reply, answer.ok, answer.body);
                   webkit_script_message_reply_unref(reply);
                   g_object_unref(js);
                 }});
  // TRUE tells WebKit that the message is handled and that its answer comes through reply, now or
  // later.
  return TRUE;
}
}  // namespace shell::gtk
