#include "backend/shell/gtk/run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "backend/context/page_policy.hpp"
#include "backend/shell/gtk/core_script.hpp"
#include "backend/shell/gtk/pieces_stream.hpp"
#include "backend/shell/gtk/test_hooks.hpp"
#include "backend/shell/gtk/web_fonts.hpp"
#include "backend/shell/ipc_gate.hpp"
#include "backend/shell/opener.hpp"
#include "backend/shell/test_hooks.hpp"
#include "backend/shell/token.hpp"
#include "common/expected.hpp"
#include "font_stacks.hpp"      // generated from the UI's style sheets
#include "page_background.hpp"  // generated from the UI's style sheet

namespace shell::gtk {

namespace {

// The pages' policy lets the command bridge connect to its scheme.
static_assert(context::kIpcConnectSource.substr(0, kIpcScheme.size()) == kIpcScheme &&
              context::kIpcConnectSource.substr(kIpcScheme.size()) == ":");

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::string ipc_token() {
  auto token = random_token();
  if (!token) fatal("Failed to create the IPC token: " + token.error());
  return std::move(*token);
}

// "scheme://host" of an address, or empty when it has none.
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

bool is_own_origin(const char* uri) { return origin_of(uri) == kOrigin; }

// The web process's fonts (web_fonts.hpp), made while the app starts.
std::unique_ptr<web_fonts::WebProcessFonts>& web_process_fonts() {
  static std::unique_ptr<web_fonts::WebProcessFonts> fonts;
  return fonts;
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string_view(value);
}

std::string unescape(const char* text) {
  if (!text) return {};
  char* raw = g_uri_unescape_string(text, nullptr);
  if (!raw) return {};  // malformed escapes, or an escaped NUL
  std::string out(raw);
  g_free(raw);
  return out;
}

std::string read_all(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Until the UI's own style sheet applies, the window, the view and the page shell's root show
// the UI's page background instead of the theme's and the shell sheet's light ones, so the first
// frames do not flash light. It is the colour of the UI sheet's html and body, so nothing changes
// once that sheet applies.
void use_page_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour;
  if (!gdk_rgba_parse(&colour, MIREVEL_PAGE_BACKGROUND)) return;
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + MIREVEL_PAGE_BACKGROUND + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes the request with `stream` as the body; a length below 0 is unknown.
void respond_with(WebKitURISchemeRequest* request, guint status, const std::string& mime,
                  GInputStream* stream, gint64 length, const Headers& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type set above does not reach the page's Response object once explicit headers
  // are given; without the header, streaming WebAssembly compilation refuses the module.
  if (!mime.empty()) soup_message_headers_append(h, "Content-Type", mime.c_str());
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes `h`
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond(WebKitURISchemeRequest* request, guint status, const std::string& mime,
             std::string body, const Headers& headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond_with(request, status, mime, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
               headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

class GtkPlatform;

class GtkAppWindow : public Window {
 public:
  GtkAppWindow(GtkPlatform& platform, const context::WindowConfig& config);
  const std::string& label() const override { return config_.label; }
  common::Expected<void> maximize() override {
    if (!window_) return common::unexpected(std::string("the window is closed"));
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  }
  void load_page();
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  void set_icon(const std::optional<WindowIcon>& icon);

  GtkPlatform& platform_;
  context::WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

class GtkPlatform : public Platform {
 public:
  GtkPlatform() : main_(std::this_thread::get_id()), gate_(ipc_token(), {std::string(kOrigin)}) {}

  // Queued as an idle source rather than run at once: on a worker g_main_context_invoke could
  // run it right there if the main thread does not own the context at that moment.
  void post(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }

  Window* window(std::string_view label) override {
    for (auto& w : windows_)
      if (w->label() == label && w->gtk_window()) return w.get();
    return nullptr;
  }

  std::optional<std::filesystem::path> show_open_dialog(const OpenFileOptions& options) override;

  bool launch_uri(const std::string& uri) override {
    GError* error = nullptr;
    GAppLaunchContext* launch = g_app_launch_context_new();
    web_fonts::restore_for_launch(launch);
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(launch);
    if (error) g_error_free(error);
    return ok;
  }

  void start(App& app) {
    app_ = &app;
    web_context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context_, kAssetScheme.data(), on_asset_request,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(web_context_, kIpcScheme.data(), on_ipc_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    for (auto scheme : {kAssetScheme, kIpcScheme}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.data());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.data());
    }
    test_hooks::allow_automation(web_context_, main_view, this);
    test_hooks::start_loop_probe();
  }

  void on_ready() {
    // The web views start their web process with the fonts' file as it is now.
    if (auto& fonts = web_process_fonts()) fonts->finish();
    for (auto& config : app_->context().windows)
      if (config.create) windows_.push_back(std::make_unique<GtkAppWindow>(*this, config));
    if (auto setup = app_->run_setup(); !setup) fatal("Failed to setup app: " + setup.error());
    // Pages load only now, so no command can arrive before the setup hook has placed its state.
    for (auto& w : windows_) w->load_page();
    if (windows_.empty()) gtk_main_quit();
  }

  void window_closed() {
    for (auto& w : windows_)
      if (w->gtk_window()) return;
    gtk_main_quit();
  }

  App& app() { return *app_; }
  WebKitWebContext* web_context() const { return web_context_; }
  const IpcGate& gate() const { return gate_; }

  // The call comes from one of our own views showing our own origin. Our script, which alone
  // knows the token, is injected into the top frame only.
  bool from_own_top_frame(WebKitWebView* view) const {
    if (!view) return false;
    for (auto& w : windows_)
      if (w->view() == view)
        return gate_.is_own_origin(origin_of(webkit_web_view_get_uri(view)));
    return false;
  }

 private:
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static WebKitWebView* main_view(gpointer self) {
    auto* main = static_cast<GtkPlatform*>(self)->window("main");
    return main ? static_cast<GtkAppWindow*>(main)->view() : nullptr;
  }

  std::thread::id main_;
  IpcGate gate_;
  App* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<GtkAppWindow>> windows_;
};

void GtkPlatform::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  if (!is_own_origin(webkit_uri_scheme_request_get_uri(request))) {
    respond(request, 404, "text/plain", "Not found", {});
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (auto page = test_hooks::page_in_place_of(raw_path)) {
    respond(request, 200, "text/html; charset=utf-8", std::move(*page), {});
    return;
  }
  auto asset = platform->app_->context().assets(raw_path && *raw_path ? raw_path : "/");
  if (!asset) {
    respond(request, 404, "text/plain", "Not found", {});
    return;
  }
  Headers headers;
  if (asset->content_security_policy && !page_policy_off_for_tests())
    headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
  respond(request, 200, asset->mime, std::move(asset->bytes), headers);
}

void GtkPlatform::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  const Headers cors = {
      {"Access-Control-Allow-Origin", std::string(kOrigin)},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kTokenHeader)},
      {"Vary", "Origin"}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::optional<std::string_view> origin = header(headers, "Origin");
  const bool origin_ok = platform->gate_.origin_allowed(origin);
  if (method && std::string_view(method) == "OPTIONS") {
    respond(request, origin_ok ? 204 : 403, "text/plain", "", origin_ok ? cors : Headers{});
    return;
  }
  // The scheme's handler is asked for every host of the scheme; only its own is the bridge.
  const bool bridge_address = origin_of(webkit_uri_scheme_request_get_uri(request)) ==
                              std::string(kIpcScheme) + "://localhost";
  const IpcCall call{
      origin, header(headers, kTokenHeader.data()),
      platform->from_own_top_frame(webkit_uri_scheme_request_get_web_view(request))};
  if (!bridge_address || !platform->gate_.admits(call)) {
    respond(request, 403, "text/plain; charset=utf-8", "IPC refused: not from the app's own page",
            cors);
    return;
  }
  if (!method || std::string_view(method) != "POST") {
    respond(request, 405, "text/plain; charset=utf-8", "IPC takes POST requests", cors);
    return;
  }
  std::string command = unescape(webkit_uri_scheme_request_get_path(request));
  if (command.starts_with('/')) command.erase(0, 1);
  Payload payload;
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  payload.raw = type && std::string_view(type).starts_with("application/octet-stream");
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  payload.bytes = read_all(body);
  if (body) g_object_unref(body);
  g_object_ref(request);
  std::string name = command;
  auto deliver = [request, cors, name](PageReply answer) {
    test_hooks::log_reply("fetch", name, answer);
    if (answer.pieces) {
      // Sent as it is made: a large answer is never held whole.
      GInputStream* stream =
          pieces_input_stream_new(test_hooks::log_pieces("fetch", name, std::move(answer.pieces)));
      respond_with(request, 200, "application/json", stream, -1, cors);
      g_object_unref(stream);
    } else {
      respond(request, answer.ok ? 200 : 400,
              answer.ok ? "application/json" : "text/plain; charset=utf-8",
              std::move(answer.body), cors);
    }
    g_object_unref(request);
  };
  platform->app_->invoke(std::move(command), std::move(payload), std::move(deliver));
}

std::optional<std::filesystem::path> GtkPlatform::show_open_dialog(const OpenFileOptions& options) {
  GtkWindow* parent = nullptr;
  if (auto* main = window("main")) parent = static_cast<GtkAppWindow*>(main)->gtk_window();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? "Open File" : options.title.c_str(), parent,
      GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  for (auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (auto& ext : f.extensions) {
      std::string pattern = "*.";  // any letter case: "epub" matches "*.[eE][pP][uU][bB]"
      for (unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += static_cast<char>(g_ascii_tolower(c));
          pattern += static_cast<char>(g_ascii_toupper(c));
          pattern += ']';
        } else if (g_ascii_isalnum(c) || c == '_' || c == '-' || c == '.') {
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // Runs a nested main loop until the dialog closes.
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

// The pixbuf reads the constant pixels where they are (no copy, nothing to free); GTK keeps its
// own reference for the window.
void GtkAppWindow::set_icon(const std::optional<WindowIcon>& icon) {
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

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const bool prefer_messages = test_hooks::prefer_messages();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(core_script(platform_.gate().token(), prefer_messages));
  for (auto& extra : platform_.app().context().global_scripts) add_script(extra);
  if (auto script = test_hooks::page_script()) add_script(*script);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kMessageHandler.data(), nullptr);
  std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);

  const gboolean automated = test_hooks::automation_requested() ? TRUE : FALSE;
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform_.web_context(),
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  use_page_background(window_, view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  test_hooks::configure(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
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
  std::string uri = std::string(kOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->platform_.window_closed();
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* w = static_cast<GtkAppWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving our origin, or a new window: never inside the app. A link the reader clicked goes to
  // the desktop's handler instead, when the opener passes its address on (web, mail, phone).
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  if (uri &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_mouse_button(action) == 1 &&
      !(modifiers & (GDK_MOD1_MASK | GDK_META_MASK))) {
    if (auto* opener = w->platform_.app().plugin<OpenerPlugin>()) opener->open_url(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkAppWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  auto text_of = [&](const char* key) {
    std::string out;
    if (!jsc_value_is_object(value)) return out;
    JSCValue* v = jsc_value_object_get_property(value, key);
    if (v && jsc_value_is_string(v)) {
      GBytes* bytes = jsc_value_to_string_as_bytes(v);
      gsize n = 0;
      auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      out.assign(data ? data : "", n);
      g_bytes_unref(bytes);
    }
    if (v) g_object_unref(v);
    return out;
  };
  JSCContext* js = jsc_value_get_context(value);
  auto send = [js](WebKitScriptMessageReply* r, bool ok, const std::string& body) {
    JSCValue* obj = jsc_value_new_object(js, nullptr, nullptr);
    JSCValue* okv = jsc_value_new_boolean(js, ok);
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    JSCValue* bodyv = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    jsc_value_object_set_property(obj, "ok", okv);
    jsc_value_object_set_property(obj, "body", bodyv);
    webkit_script_message_reply_return_value(r, obj);
    g_object_unref(bodyv);
    g_object_unref(okv);
    g_object_unref(obj);
  };
  // Script messages carry no Origin header.
  const std::string token = text_of("token");
  const IpcCall call{std::nullopt, token, w->platform_.from_own_top_frame(w->view_)};
  if (!w->platform_.gate().admits(call)) {
    send(reply, false, "IPC refused: not from the app's own page");
    return TRUE;
  }
  Payload payload;
  JSCValue* raw =
      jsc_value_is_object(value) ? jsc_value_object_get_property(value, "raw") : nullptr;
  payload.raw = raw && jsc_value_to_boolean(raw);
  if (raw) g_object_unref(raw);
  payload.bytes = text_of("body");
  if (payload.raw) {
    gsize n = 0;
    guchar* decoded = g_base64_decode(payload.bytes.c_str(), &n);
    payload.bytes.assign(reinterpret_cast<char*>(decoded), n);
    g_free(decoded);
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  std::string command = text_of("cmd");
  std::string name = command;
  auto deliver = [reply, js, send, name](PageReply answer) {
    // A message's reply is one string.
    answer.make_whole();
    test_hooks::log_reply("message", name, answer);
    send(reply, answer.ok, answer.body);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  w->platform_.app().invoke(std::move(command), std::move(payload), std::move(deliver));
  return TRUE;
}

}  // namespace

void run(Builder builder, Context context) {
  // Before GTK starts its threads: this sets the environment that the web process starts with.
  if (auto file = web_fonts::default_file())
    web_process_fonts() = web_fonts::WebProcessFonts::start(*file, kUiFontStacks);
  // gtk_init would end the process with only "cannot open display"; say what is needed.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::string tried;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
      if (const char* value = std::getenv(name); value && *value)
        tried += (tried.empty() ? "cannot open " : " or ") + std::string(name) + "=" + value;
    if (tried.empty()) tried = "DISPLAY and WAYLAND_DISPLAY are not set";
    std::fprintf(stderr,
                 "mirevel-app needs a graphical display: %s (start it in a desktop session or "
                 "under Xvfb)\n",
                 tried.c_str());
    std::_Exit(1);
  }
  // Lives to the end of the process: the loop's callbacks refer to it until _Exit.
  static GtkPlatform* platform = new GtkPlatform();
  auto built = std::move(builder).build(std::move(context), *platform);
  if (!built) fatal("error while running application: " + built.error());
  App* app = built->release();
  platform->start(*app);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        platform->on_ready();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_main();
  // The loop has ended because the last window closed: write what is pending, then leave
  // without running static destructors under workers that may still be busy.
  app->shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace shell::gtk
