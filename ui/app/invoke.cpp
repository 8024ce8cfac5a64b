#include "ui/app/invoke.hpp"

#include "common/script_global.hpp"
#include "ui/runtime/call.hpp"

namespace app {

void invoke(const common::CommandInfo& command, const std::string& args_json,
            std::function<void(bool ok, std::string text)> done) {
  // The desktop shell's injected object: its `invoke(cmd, args)` returns a Promise of the
  // command's answer, rejected with the back end's error text.
  rt::invoke_global(std::string(common::kScriptGlobal), std::string(command.name), args_json,
                    [done = std::move(done)](rt::Settled s) { done(s.ok, std::move(s.text)); });
}

}  // namespace app
