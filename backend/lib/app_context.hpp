#pragma once
// What the shell takes from the compiled-in application context.

#include "backend/context/context.hpp"
#include "backend/shell/app.hpp"

namespace lib {

// The shell's view of `context`: identity, the windows, the embedded assets and the permission
// step. `context` must outlive the returned value (it lives for the whole process).
shell::Context to_shell_context(const context::Context& context);

}  // namespace lib
