/*
 * Lets environment variables and one command-line switch replace the page, open the web context to
 * a driver, and log answers, navigations and loop delays, when built with MIREVEL_TEST_HOOKS;
 * otherwise the same functions have bodies that change nothing. The variables are read at each
 * call, while the switch is looked up once and remembered. For the hooks that take a file name, an
 * empty variable counts as unset. Log lines are appended and flushed one by one, whereas the loop
 * probe rewrites its whole file.
 */
#include "backend/shell/gtk/test_hooks.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "backend/files/read_file.hpp"

namespace shell::gtk::test_hooks {

#ifdef MIREVEL_TEST_HOOKS

bool automation_requested() {
  static const bool requested = [] {
    // The arguments in this file are separated by NUL bytes, which is why getline splits on '\0'.
    // If it cannot be read, the text is empty and the answer is false.
    std::istringstream in(files::read_file("/proc/self/cmdline").value_or(""));
    std::string arg;
    std::getline(in, arg, '\0');  // the program itself
    while (std::getline(in, arg, '\0'))
      if (arg == "--automation") return true;
    return false;
  }();
  return requested;
}

namespace {

// A signal handler gets a single data pointer, so the function and its argument travel together.
struct Automation {
  MainView main_view;
  gpointer data;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "mirevel-app");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession* s, gpointer user) -> WebKitWebView* {
                     // The mark sits on the session object, so each session gets the view once and
                     // any later request gets null.
                     if (g_object_get_data(G_OBJECT(s), "mirevel-view-given")) return nullptr;
                     const auto* automation = static_cast<const Automation*>(user);
                     WebKitWebView* view = automation->main_view(automation->data);
                     // Returns before the mark is set, so a session that asked while there was no
                     // main window can ask again.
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
  // Other paths, such as scripts and styles, still come from the app's assets.
  if (p != "" && p != "/" && p != "/index.html") return std::nullopt;
  auto page = files::read_file(file);
  // A file that cannot be read falls back to the app's own page. It is read at each request, so an
  // edit shows on reload.
  if (!page) return std::nullopt;
  return std::move(*page);
}

bool prefer_messages() {
  const char* ipc = std::getenv("MIREVEL_TEST_IPC");
  return ipc && std::string_view(ipc) == "message";
}

std::optional<std::string> page_script() {
  const char* file = std::getenv("MIREVEL_TEST_SCRIPT");
  if (!file || !*file) return std::nullopt;
  // Unlike the page hook, an unreadable file still gives a script, an empty one.
  return files::read_file(file).value_or("");
}

void configure(WebKitSettings* settings) {
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

namespace {

const char* answer_log() {
  const char* log = std::getenv("MIREVEL_TEST_IPC_LOG");
  return log && *log ? log : nullptr;
}

// Counts the pieces as they are made, and times each, and writes the answer's line after the
// last one.
class LoggedPieces final : public common::TextPieces {
 public:
  // The clock starts when the answer is wrapped, so the total includes any wait before the first
  // piece is asked for.
  LoggedPieces(std::string line_start, std::shared_ptr<common::TextPieces> pieces)
      : line_start_(std::move(line_start)),
        pieces_(std::move(pieces)),
        started_(g_get_monotonic_time()) {}
  bool next(std::string& out) override {
    // `out` may already hold text, so a piece is measured by growth: from 100 to 160 bytes counts
    // as 60.
    const std::size_t before = out.size();
    const gint64 step_start = g_get_monotonic_time();
    const bool more = pieces_->next(out);
    // The last call, which makes no piece, is timed too, as finishing can take long as well.
    longest_step_ = std::max(longest_step_, g_get_monotonic_time() - step_start);
    if (more) {
      bytes_ += out.size() - before;
      return true;
    }
    // `logged_` keeps a further next() after the end from writing a second line.
    if (const char* log = answer_log(); log && !logged_) {
      logged_ = true;
      // The clock counts microseconds: the total and the start are divided down to whole
      // milliseconds, so 2500 prints as 2, while the longest piece stays in microseconds.
      std::ofstream(log, std::ios::app)
          << line_start_ << (pieces_->complete() ? " ok (" : " error (") << bytes_
          << " bytes in pieces over " << (g_get_monotonic_time() - started_) / 1000 << " ms from "
          << started_ / 1000 << ", longest piece " << longest_step_ << " us)" << std::endl;
    }
    return false;
  }
  bool complete() const override { return pieces_->complete(); }

 private:
  std::string line_start_;
  std::shared_ptr<common::TextPieces> pieces_;
  gint64 started_;
  std::size_t bytes_ = 0;
  gint64 longest_step_ = 0;
  bool logged_ = false;
};

}  // namespace

void log_reply(const char* path, const std::string& command, const PageReply& reply) {
  if (reply.pieces) return;  // log_pieces writes its line
  if (const char* log = answer_log())
    std::ofstream(log, std::ios::app)
        << path << ' ' << command << (reply.ok ? " ok " : " error ") << reply.body << std::endl;
}

std::shared_ptr<common::TextPieces> log_pieces(const char* path, const std::string& command,
                                               std::shared_ptr<common::TextPieces> pieces) {
  // Without a log the answer passes through unwrapped, so the pieces are not timed or counted.
  if (!answer_log()) return pieces;
  return std::make_shared<LoggedPieces>(std::string(path) + ' ' + command, std::move(pieces));
}

void log_navigation(std::string_view verdict, std::string_view uri) {
  const char* log = std::getenv("MIREVEL_TEST_NAVIGATION_LOG");
  if (log && *log) std::ofstream(log, std::ios::app) << verdict << ' ' << uri << std::endl;
}

void start_loop_probe() {
  const char* file = std::getenv("MIREVEL_TEST_LOOP_PROBE");
  if (!file || !*file) return;
  struct Probe {
    std::string file;
    gint64 started = 0;
    gint64 last = 0;
    gint64 worst = 0;
    gint64 worst_at = 0;  // when the worst wait ended, from the probe's start
    std::string late;     // " {ms from start}:{waited ms}" for each turn later than a frame
    unsigned long late_count = 0;
  };
  // The values follow the order of the fields, so a field added to Probe needs its place here too.
  auto* probe = new Probe{file, 0, 0, 0, 0, {}, 0};  // kept for the process
  probe->last = probe->started = g_get_monotonic_time();
  // At the window's redraw priority, every 2 ms: how long the loop kept it waiting.
  g_timeout_add_full(
      GDK_PRIORITY_REDRAW, 2,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        const gint64 now = g_get_monotonic_time();
        // The timer's own 2 ms are taken off, leaving the time the loop was late: turns at 10000
        // and 32000 us are 22000 apart, so the gap is 20000, above the 16667 us of one frame at 60
        // Hz, and is recorded.
        const gint64 gap = now - p->last - 2000;
        // Moved on before the early return, so each gap covers a single turn and short delays do
        // not add up.
        p->last = now;
        if (gap <= 16667) return G_SOURCE_CONTINUE;
        ++p->late_count;
        // A gap of 20000 us that ends 500000 us after the start adds " 500:20".
        p->late +=
            ' ' + std::to_string((now - p->started) / 1000) + ':' + std::to_string(gap / 1000);
        if (gap > p->worst) {
          p->worst = gap;
          p->worst_at = now - p->started;
        }
        // Written only on a late turn, so a run without one leaves no new file. Each write
        // replaces the whole text, so the file holds the full result even if the process ends
        // abruptly.
        std::ofstream(p->file, std::ios::trunc)
            << "worst_wait_us " << p->worst << " at_ms " << p->worst_at / 1000
            << " later_than_a_frame " << p->late_count << " since " << p->started / 1000 << " turns"
            << p->late << std::endl;
        return G_SOURCE_CONTINUE;
      },
      probe, nullptr);
}

#else

// These have the same signatures as the hooks above, so callers need no conditional code; a hook
// added there needs a counterpart here, or builds without the macro do not link.
bool automation_requested() {
  return false;
}
void allow_automation(WebKitWebContext*, MainView, gpointer) {}
// No page means that serve_asset() goes on to the embedded assets.
std::optional<std::string> page_in_place_of(const char*) {
  return std::nullopt;
}
bool prefer_messages() {
  return false;
}
std::optional<std::string> page_script() {
  return std::nullopt;
}
void configure(WebKitSettings*) {}
void log_reply(const char*, const std::string&, const PageReply&) {}
std::shared_ptr<common::TextPieces> log_pieces(const char*, const std::string&,
                                               std::shared_ptr<common::TextPieces> pieces) {
  // Hands back the very same pieces, so the caller can stream the result in either build.
  return pieces;
}
void log_navigation(std::string_view, std::string_view) {}
void start_loop_probe() {}

#endif

}  // namespace shell::gtk::test_hooks
