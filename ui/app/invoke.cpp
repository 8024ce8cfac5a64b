#include "ui/app/invoke.hpp"

#include "ui/runtime/call.hpp"

namespace app {

void invoke(const std::string& cmd, const std::string& args_json,
            std::function<void(bool ok, std::string text)> done) {
  rt::invoke_global(kShellGlobal, cmd, args_json,
                    [done = std::move(done)](rt::Settled s) { done(s.ok, std::move(s.text)); });
}

}  // namespace app
