#pragma once
// A plug-in: a named service of the shell, set up once when the application is built.

#include <string_view>

namespace shell {

class App;
struct InvokeRequest;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The module name of its page-facing commands: "plugin:{name}|{command}".
  virtual std::string_view name() const = 0;
  // Called once, in registration order, when the application is built.
  virtual void init(App& app) { app_ = &app; }
  // A page-facing command of this plug-in. Returns false when it has no such command.
  virtual bool handle(std::string_view /*command*/, InvokeRequest& /*request*/) { return false; }
  // Called once on the main thread when the run loop has ended, in reverse order.
  virtual void on_exit() {}

 protected:
  App* app_ = nullptr;
};

}  // namespace shell
