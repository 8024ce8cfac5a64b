#include "backend/lib/run.hpp"

#include <memory>
#include <stdexcept>

#include "backend/lib/app_context.hpp"
#include "backend/lib/setup.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/context_thread.hpp"
#include "backend/shell/dialog.hpp"
#include "backend/shell/fs_plugin.hpp"
#include "backend/shell/gtk/run.hpp"
#include "backend/shell/kv_store.hpp"
#include "backend/shell/opener.hpp"
#include "backend/shell/paths.hpp"

namespace lib {

namespace {

// Answers `greet` so the page can prove a round trip; the command registry replaces it.
bool stub_dispatch_command(shell::InvokeRequest request) {
  if (request.command != "greet") return false;
  auto args = nlohmann::json::parse(request.payload.bytes, nullptr, false);
  if (request.payload.raw || !args.is_object() || !args.contains("name")) {
    request.responder.reject(
        "invalid args `name` for command `greet`: command greet missing required key name");
  } else if (!args["name"].is_string()) {
    request.responder.reject("invalid args `name` for command `greet`: expected a string");
  } else {
    request.responder.resolve(nlohmann::json("Hello, " + args["name"].get<std::string>() +
                                             "! You've been greeted from the back end."));
  }
  return true;
}

}  // namespace

void run() {
  shell::Builder builder;
  builder.plugin(std::make_unique<shell::OpenerPlugin>())
      .plugin(std::make_unique<shell::FsPlugin>())
      .plugin(std::make_unique<shell::DialogPlugin>())
      .plugin(std::make_unique<shell::KvStorePlugin>())
      .setup(setup_app)
      .invoke_handler(stub_dispatch_command);
  // The application context lives as long as the process; the shell keeps views into it.
  static const context::Context* app_context = shell::build_on_context_thread([] {
    auto built = run::inner();
    if (!built) throw std::runtime_error(built.error());
    return new context::Context(std::move(*built));
  });
  shell::Context context = to_shell_context(*app_context);
  shell::gtk::run(std::move(builder), std::move(context));
}

}  // namespace lib
