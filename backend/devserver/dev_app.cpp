#include "backend/devserver/dev_app.hpp"

#include <chrono>
#include <future>

#include "backend/context/context.hpp"
#include "backend/lib/app_builder.hpp"
#include "backend/lib/app_context.hpp"
#include "backend/shell/context_thread.hpp"
#include "common/expected.hpp"

namespace devserver {

common::Expected<std::unique_ptr<shell::App>> build_app(TaskLoop& loop) {
  // The app's own context: the same identity (and so data folder), assets and permission step.
  // Built once, on the context thread as the app builds it, and kept for the process, as the
  // shell keeps views into it.
  static const common::Expected<context::Context> app_context =
      shell::build_on_context_thread([] { return run::inner(); });
  if (!app_context)
    return common::unexpected("the application context failed: " + app_context.error());
  shell::Context context = lib::to_shell_context(*app_context);
  auto app = lib::app_builder().build(std::move(context), loop);
  if (!app) return common::unexpected(app.error());
  if (auto ready = (*app)->run_setup(); !ready) return common::unexpected(ready.error());
  return app;
}

shell::PageReply invoke_on_loop(TaskLoop& loop, shell::App& app, std::string command,
                                shell::Payload payload) {
  auto answer = std::make_shared<std::promise<shell::PageReply>>();
  auto done = answer->get_future();
  loop.post([&app, command = std::move(command), payload = std::move(payload), answer]() mutable {
    app.invoke(std::move(command), std::move(payload),
               [answer](shell::PageReply a) { answer->set_value(std::move(a)); });
  });
  while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (loop.quitting()) return {false, "the development server is stopping", nullptr};
  }
  return done.get();
}

}  // namespace devserver
