#pragma once

#include "backend/shell/app.hpp"

namespace lib {

// The shell configured as the application: its plug-ins in set-up order, the set-up hook and the
// command handler. The desktop run (lib/desktop) and the development server both start from it.
shell::Builder app_builder();

}  // namespace lib
