#pragma once

#include <string_view>

namespace common {

// Name of the object that the shell publishes on `window` before any page script runs; it carries
// `invoke(cmd, args) -> Promise`. The shell's injected script, the development server's script and
// the UI module's calls all take the name from here, so they cannot drift apart.
inline constexpr std::string_view kScriptGlobal = "__MIREVEL__";

}  // namespace common
