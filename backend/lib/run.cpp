/*
 * Assembles the application's shell and starts it. The builder gathers the plug-ins, the setup
 * hook and the command handler, and nothing runs until it is handed on. The run step first builds
 * the application context through the context-thread helper, then derives the shell's context from
 * it, and finally moves builder and context into the GTK loop.
 */
#include "backend/lib/run.hpp"

#include <memory>
#include <stdexcept>

#include "backend/lib/app_context.hpp"
#include "backend/lib/registry.hpp"
#include "backend/lib/setup.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/context_thread.hpp"
#include "backend/shell/dialog.hpp"
#include "backend/shell/fs_plugin.hpp"
#include "backend/shell/gtk/run.hpp"
#include "backend/shell/kv_store.hpp"
#include "backend/shell/opener.hpp"

namespace lib {

shell::Builder app_builder() {
  shell::Builder builder;
  builder.plugin(std::make_unique<shell::OpenerPlugin>())
      .plugin(std::make_unique<shell::FsPlugin>())
      .plugin(std::make_unique<shell::DialogPlugin>())
      .plugin(std::make_unique<shell::KvStorePlugin>())
      .setup(setup_app)
      .invoke_handler(command_handler());
  return builder;
}

void run() {
  shell::Builder builder = app_builder();
  // The application context lives as long as the process; the shell keeps views into it.
  static const context::Context* app_context = shell::build_on_context_thread([] {
    auto built = run::inner();
    // The callback returns a bare pointer, which has no room for an error text, so a failed build
    // leaves as an exception.
    if (!built) throw std::runtime_error(built.error());
    return new context::Context(std::move(*built));
  });
  shell::Context context = to_shell_context(*app_context);
  shell::gtk::run(std::move(builder), std::move(context));
}

}  // namespace lib
