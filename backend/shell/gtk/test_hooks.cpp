#include "backend/shell/gtk/test_hooks.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace shell::gtk::test_hooks {

#ifdef MIREVEL_TEST_HOOKS

bool automation_requested() {
  static const bool requested = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    std::getline(in, arg, '\0');  // the program itself
    while (std::getline(in, arg, '\0'))
      if (arg == "--automation") return true;
    return false;
  }();
  return requested;
}

namespace {

struct Automation {
  MainView main_view;
  gpointer data;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "mirevel-app");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(
      session, "create-web-view",
      G_CALLBACK(+[](WebKitAutomationSession* s, gpointer user) -> WebKitWebView* {
        if (g_object_get_data(G_OBJECT(s), "mirevel-view-given")) return nullptr;
        const auto* automation = static_cast<const Automation*>(user);
        WebKitWebView* view = automation->main_view(automation->data);
        if (!view) return nullptr;
        g_object_set_data(G_OBJECT(s), "mirevel-view-given", GINT_TO_POINTER(1));
        return view;
      }),
      user);
}

}  // namespace

void allow_automation(WebKitWebContext* context, MainView main_view, gpointer data) {
  if (!automation_requested()) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Kept for the process, as the platform that answers the view is.
  auto* automation = new Automation{main_view, data};
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), automation);
}

std::optional<std::string> page_in_place_of(const char* path) {
  const char* file = std::getenv("MIREVEL_TEST_PAGE");
  if (!file || !*file) return std::nullopt;
  std::string_view p = path ? path : "";
  if (p != "" && p != "/" && p != "/index.html") return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool prefer_messages() {
  const char* ipc = std::getenv("MIREVEL_TEST_IPC");
  return ipc && std::string_view(ipc) == "message";
}

std::optional<std::string> page_script() {
  const char* file = std::getenv("MIREVEL_TEST_SCRIPT");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void configure(WebKitSettings* settings) {
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

void log_reply(const char* path, const std::string& command, const PageReply& reply) {
  if (const char* log = std::getenv("MIREVEL_TEST_IPC_LOG"); log && *log)
    std::ofstream(log, std::ios::app)
        << path << ' ' << command << (reply.ok ? " ok " : " error ") << reply.body << std::endl;
}

#else

bool automation_requested() { return false; }
void allow_automation(WebKitWebContext*, MainView, gpointer) {}
std::optional<std::string> page_in_place_of(const char*) { return std::nullopt; }
bool prefer_messages() { return false; }
std::optional<std::string> page_script() { return std::nullopt; }
void configure(WebKitSettings*) {}
void log_reply(const char*, const std::string&, const PageReply&) {}

#endif

}  // namespace shell::gtk::test_hooks
