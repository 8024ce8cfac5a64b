#include "backend/lib/setup.hpp"

#include "backend/context/config.hpp"
#include "common/expected.hpp"

namespace lib {

common::Expected<void> setup_app(shell::App& app) {
  // The store loads on a thread of its own while the page loads; the commands that need it
  // wait for it. Every later save asks the shell for the data folder afresh, so no path is
  // kept from here.
  (void)app.manage<offline::ManagedStorage>(
      offline::DataDirResolver([handle = app.handle()] { return handle.data_dir(); }),
      offline::ManagedStorage::InBackground{});
  if (shell::Window* main = app.get_window(context::kMainWindowLabel)) (void)main->maximize();
  return {};
}

}  // namespace lib
