/*
 * Queues command calls from the page and dispatches them one at a time. invoke appends to pending_
 * and drain empties it, but only once run_setup has set ready_ and while no dispatch is under way.
 * dispatch asks the permission step for a route, hands the request to a plug-in or the
 * application's handler, and turns a refusal, an unknown name or an exception into a failed
 * answer. Builder checks its parts before constructing the App, which initialises the plug-ins.
 */
#include "backend/shell/app.hpp"

#include <set>

#include "backend/files/data_folder.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/expected.hpp"

namespace shell {

App::App(Context context, Platform& platform, std::vector<std::unique_ptr<Plugin>> plugins,
         SetupHook setup, CommandHandler handler)
    : context_(std::move(context)),
      platform_(platform),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      handler_(std::move(handler)) {
  // Runs in the body, when every member is constructed, so init can already use the context and
  // managed state.
  for (auto& p : plugins_) p->init(*this);
}

AppHandle App::handle() {
  return AppHandle(*this);
}

common::Expected<std::filesystem::path> App::data_dir() const {
  return files::data_dir(context_.identifier.empty() ? files::kAppIdentifier : context_.identifier);
}

common::Expected<void> App::run_setup() {
  if (ready_) return {};
  if (setup_) {
    // A failed hook leaves ready_ false: queued calls stay queued, and another run_setup would run
    // the hook again.
    if (auto r = setup_(*this); !r) return r;
  }
  ready_ = true;
  drain();
  return {};
}

void App::invoke(std::string command, Payload payload, Deliver deliver) {
  pending_.push_back({std::move(command), std::move(payload), std::move(deliver)});
  drain();
}

void App::drain() {
  // A call arriving from a nested loop finds dispatching_ set and only queues; this outer loop
  // picks it up when the current dispatch returns.
  while (ready_ && !dispatching_ && !pending_.empty()) {
    Pending call = std::move(pending_.front());
    pending_.pop_front();
    dispatch(std::move(call));
  }
}

void App::dispatch(Pending call) {
  // Copied because the error texts below need the name after the request has been moved away.
  std::string command = call.command;
  Responder responder(command, std::move(call.deliver), platform_);
  // The shell's own reference: lets it refuse the call after the handler has let go of it.
  auto state = responder.state_;
  bool handled = false;
  std::optional<std::string> fault;
  dispatching_ = true;
  try {
    InvokeRequest request{command, std::move(call.payload), std::move(responder), handle()};
    common::Expected<context::CommandRoute> route =
        context_.permit ? context_.permit(command) : context::command_route(command);
    if (!route) {
      // A refusal counts as handled, so the page gets its reason instead of "not found".
      handled = true;
      fault = std::move(route.error());
    } else if (*route == context::CommandRoute::plugin) {
      handled = route_plugin(request);
    } else {
      handled = handler_ && handler_(std::move(request));
    }
  } catch (const std::exception& e) {
    handled = true;
    fault = e.what();
  } catch (...) {
    handled = true;
    fault = "Command " + command + " failed";
  }
  // Both catch blocks lead here too; a flag left set would stop drain for good.
  dispatching_ = false;
  if (!handled)
    detail::answer(*state, {false, "Command " + command + " not found", nullptr});
  else if (fault)
    detail::answer(*state, {false, *fault, nullptr});
  // Dropping `state` now rejects a request that was handled but never answered nor kept.
}

bool App::route_plugin(InvokeRequest& request) {
  // "plugin:{module}|{command}"
  std::string_view rest = std::string_view(request.command).substr(context::kPluginPrefix.size());
  // "plugin:a|b" splits into module "a" and command "b"; without a bar the call ends as "not
  // found".
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view module = rest.substr(0, bar), command = rest.substr(bar + 1);
  for (auto& p : plugins_)
    if (p->name() == module) return p->handle(command, request);
  return false;
}

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // Reverse registration order, so a plug-in finishes before those registered ahead of it.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->on_exit();
}

common::Expected<std::shared_ptr<KeyValueStore>> AppHandle::store(std::string_view name) const {
  auto* kv = app_->plugin<KeyValueStorePlugin>();
  if (!kv) return common::unexpected(std::string("the key-value store plug-in is not registered"));
  return kv->open(name);
}

std::optional<std::filesystem::path> AppHandle::pick_file(const OpenFileOptions& options) const {
  auto* dialogs = app_->plugin<DialogPlugin>();
  if (!dialogs) return std::nullopt;
  return dialogs->pick_file(options);
}

void AppHandle::spawn(std::function<void()> task, Lane lane) const {
  shell::spawn(std::move(task), lane);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

common::Expected<std::unique_ptr<App>> Builder::build(Context context, Platform& platform) && {
  std::set<std::string_view> names;
  // route_plugin stops at the first matching name, so a second plug-in of that name could never
  // receive a call.
  for (auto& p : plugins_)
    if (!names.insert(p->name()).second)
      return common::unexpected("plug-in " + std::string(p->name()) + " is registered twice");
  if (!context.assets) return common::unexpected(std::string("the context has no asset source"));
  return std::make_unique<App>(std::move(context), platform, std::move(plugins_), std::move(setup_),
                               std::move(handler_));
}

}  // namespace shell
