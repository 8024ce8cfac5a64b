/*
 * Gets one file choice from the user, whichever thread asks. Test builds try a scripted answer
 * first. Otherwise the main thread opens the dialog directly, while another thread posts the work
 * there and blocks on a future.
 */
#include "backend/shell/dialog.hpp"

#include <cstdlib>
#include <future>
#include <sstream>

#include "backend/files/read_file.hpp"
#include "backend/shell/app.hpp"

namespace shell {

#ifdef MIREVEL_TEST_HOOKS
// The outer optional says whether a script is in force, the inner one whether a file was picked.
std::optional<std::optional<std::filesystem::path>> DialogPlugin::scripted_pick() {
  const char* script = std::getenv(kScriptedPicksEnv);
  if (!script || !*script) return std::nullopt;
  std::lock_guard lock(script_mutex_);
  std::istringstream in(files::read_file(script).value_or(""));
  std::string line;
  // Reads from the top each time: with script_line_ at 2, three lines are read and the third is
  // the answer.
  for (std::size_t i = 0; i <= script_line_; ++i) {
    if (!std::getline(in, line)) {
      ++script_line_;
      return std::optional<std::filesystem::path>();
    }
  }
  ++script_line_;
  if (line.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(line);
}
#endif

std::optional<std::filesystem::path> DialogPlugin::pick_file(const OpenFileOptions& options) {
#ifdef MIREVEL_TEST_HOOKS
  if (auto scripted = scripted_pick()) return *scripted;
#endif
  Platform& platform = app_->platform();
  if (platform.on_main_thread()) return platform.show_open_dialog(options);
  // Native dialogs live on the main thread; a worker waits for its answer there.
  auto done = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto answer = done->get_future();
  // If the main thread were itself waiting for this worker, neither would go on.
  platform.post(
      [&platform, options, done] { done->set_value(platform.show_open_dialog(options)); });
  return answer.get();
}

}  // namespace shell
