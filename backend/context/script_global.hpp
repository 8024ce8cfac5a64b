#pragma once

#include <string_view>

namespace context {

// Name of the object that the shell publishes on `window` before any page script runs; it carries
// `invoke(cmd, args) -> Promise`. The asset packer writes this same name into the script loader, so
// the shell and the page cannot drift apart.
inline constexpr std::string_view kScriptGlobal = "__MIREVEL__";

}  // namespace context
