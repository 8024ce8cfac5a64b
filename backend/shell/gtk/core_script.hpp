#pragma once
// The script injected at document start into the top frame: it publishes
// window.__MIREVEL__.invoke(cmd, args) -> Promise.

#include <string>
#include <string_view>

#include "backend/shell/invoke.hpp"

namespace shell::gtk {

inline constexpr std::string_view kIpcScheme = "mirevel-ipc";
inline constexpr std::string_view kMessageHandler = "mirevelIpc";

// `token` proves a request comes from the script we injected; `prefer_messages` starts on the
// script-message path instead of fetch (the fallback, forced in tests).
std::string core_script(std::string_view token, bool prefer_messages);

}  // namespace shell::gtk
