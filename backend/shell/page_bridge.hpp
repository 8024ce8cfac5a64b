#pragma once
// The script that publishes window.__MIREVEL__.invoke(cmd, args) -> Promise in our pages. One
// text for every door the page calls through (page_bridge.js, which the build embeds); each door
// fills in only how a call travels.
// A call's arguments go as JSON (an object, or a Map taken as one) or as raw bytes (an
// ArrayBuffer or a view of one); its answer resolves with the parsed JSON when the door says ok
// and rejects with the answer's text unchanged otherwise. invokeText(cmd, args) is the same call
// resolving with the answer's JSON text as it came, for the UI module, which reads it itself.

#include <string>
#include <string_view>

namespace shell {

struct BridgeTransport {
  // Each call POSTs to this prefix followed by the URI-encoded command name.
  std::string_view url_prefix = {};
  // The request header that carries `token`; empty: no token header is sent.
  std::string_view token_header = {};
  std::string_view token = {};
  // fetch's `credentials` and `cache` modes; empty: fetch's own default.
  std::string_view credentials = {};
  std::string_view cache = {};
  // The WebKit script-message handler that calls go through, with the token, once the transport
  // itself has failed (not a command), for the rest of the page's life. Empty: a failed
  // transport rejects the call with `failure_text` followed by the error.
  std::string_view message_handler = {};
  std::string_view failure_text = {};
  // Start on the script-message path instead of fetch.
  bool prefer_messages = false;
};

std::string page_bridge_script(const BridgeTransport& transport);

}  // namespace shell
