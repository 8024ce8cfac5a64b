#pragma once
// The dialog plug-in: the native open-file dialog (message boxes for the page's alert and
// confirm come from the web view itself).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/files/file_filter.hpp"
#include "backend/shell/plugin.hpp"

namespace shell {

struct OpenFileOptions {
  std::string title;
  std::vector<files::FileFilter> filters;
};

#ifdef MIREVEL_TEST_HOOKS
// Test builds only: when set, names a file whose lines are the answers of successive
// open-file dialogs (an empty line, or no line left, is a cancelled dialog).
inline constexpr const char* kScriptedPicksEnv = "MIREVEL_TEST_PICKS";
#endif

class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  // Shows the dialog and returns the chosen file, or nothing when it was cancelled. Blocks
  // until it closes; on the main thread a nested loop keeps the window alive meanwhile, so the
  // caller must hold no lock that anything run by that loop may take.
  std::optional<std::filesystem::path> pick_file(const OpenFileOptions& options);

 private:
#ifdef MIREVEL_TEST_HOOKS
  std::optional<std::optional<std::filesystem::path>> scripted_pick();
  std::mutex script_mutex_;
  std::size_t script_line_ = 0;
#endif
};

}  // namespace shell
