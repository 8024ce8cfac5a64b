/*
 * Combines the caller's token and path preference with the fixed scheme, header name and handler
 * name into the options from which the shared generator writes the bridge script.
 */
#include "backend/shell/gtk/core_script.hpp"

#include "backend/shell/page_bridge.hpp"

namespace shell::gtk {

std::string core_script(std::string_view token, bool prefer_messages) {
  const std::string prefix = std::string(kIpcScheme) + "://localhost/";
  return page_bridge_script({.url_prefix = prefix,
                             .token_header = kTokenHeader,
                             .token = token,
                             .message_handler = kMessageHandler,
                             .prefer_messages = prefer_messages});
}

}  // namespace shell::gtk
