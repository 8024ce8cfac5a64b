#include "backend/shell/page_bridge.hpp"

#include <nlohmann/json.hpp>

#include "common/json_text_writer.hpp"
#include "common/script_global.hpp"

namespace shell {

namespace {

// Every @NAME@ is filled in once, from the values below; nothing filled in is read again.
constexpr std::string_view kScript = R"js((function () {
  "use strict";
  if (window[@GLOBAL@]) return;
  var prefix = @PREFIX@;
  var tokenHeader = @TOKEN_HEADER@;
  var token = @TOKEN@;
  var credentials = @CREDENTIALS@;
  var cache = @CACHE@;
  var handlerName = @HANDLER@;
  var failure = @FAILURE@;
  var preferMessages = @MESSAGES@;
  function toBody(args) {
    if (args instanceof ArrayBuffer) return { raw: true, data: new Uint8Array(args) };
    if (ArrayBuffer.isView(args))
      return { raw: true, data: new Uint8Array(args.buffer, args.byteOffset, args.byteLength) };
    if (args instanceof Map) args = Object.fromEntries(args);
    return { raw: false, data: JSON.stringify(args === undefined ? {} : args) };
  }
  function viaMessage(cmd, body) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers[handlerName];
    if (!handler) return Promise.reject("IPC is not available");
    var data = body.data;
    if (body.raw) {
      var text = "";
      for (var i = 0; i < data.length; i += 0x8000)
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      data = btoa(text);
    }
    return handler.postMessage({ cmd: cmd, token: token, raw: body.raw, body: data })
      .then(function (reply) {
        if (reply.ok) return reply.body;
        throw reply.body;
      });
  }
  function viaFetch(cmd, body) {
    var headers = { "Content-Type": body.raw ? "application/octet-stream" : "application/json" };
    if (tokenHeader) headers[tokenHeader] = token;
    var init = { method: "POST", body: body.data, headers: headers };
    if (credentials) init.credentials = credentials;
    if (cache) init.cache = cache;
    return fetch(prefix + encodeURIComponent(cmd), init)
      .then(function (response) {
        return response.text().then(function (text) {
          if (response.ok) return text;
          throw text;
        });
      }, function (e) {
        if (!handlerName) throw failure + String(e);
        preferMessages = true;
        return viaMessage(cmd, body);
      });
  }
  function invokeText(cmd, args) {
    var body;
    try { body = toBody(args); } catch (e) { return Promise.reject(String(e)); }
    return preferMessages ? viaMessage(String(cmd), body) : viaFetch(String(cmd), body);
  }
  function invoke(cmd, args) {
    return invokeText(cmd, args).then(JSON.parse);
  }
  Object.defineProperty(window, @GLOBAL@, {
    value: Object.freeze({ invoke: invoke, invokeText: invokeText }),
    enumerable: false, configurable: false, writable: false
  });
})();
)js";

// A JavaScript string literal holding `text`.
std::string literal(std::string_view text) {
  return common::json::dump_compact(nlohmann::json(std::string(text)));
}

}  // namespace

std::string page_bridge_script(const BridgeTransport& t) {
  const std::pair<std::string_view, std::string> values[] = {
      {"GLOBAL", literal(common::kScriptGlobal)},
      {"PREFIX", literal(t.url_prefix)},
      {"TOKEN_HEADER", literal(t.token_header)},
      {"TOKEN", literal(t.token)},
      {"CREDENTIALS", literal(t.credentials)},
      {"CACHE", literal(t.cache)},
      {"HANDLER", literal(t.message_handler)},
      {"FAILURE", literal(t.failure_text)},
      {"MESSAGES", t.prefer_messages ? "true" : "false"},
  };
  std::string out;
  out.reserve(kScript.size() + 256);
  std::string_view rest = kScript;
  while (!rest.empty()) {
    const auto open = rest.find('@');
    const auto close = open == std::string_view::npos ? open : rest.find('@', open + 1);
    if (close == std::string_view::npos) break;
    out += rest.substr(0, open);
    const auto name = rest.substr(open + 1, close - open - 1);
    bool found = false;
    for (const auto& [key, value] : values)
      if (key == name) {
        out += value;
        found = true;
        break;
      }
    // The script's own text has no other "@"; a name not listed stays as written.
    if (!found) out += rest.substr(open, close - open + 1);
    rest.remove_prefix(close + 1);
  }
  out += rest;
  return out;
}

}  // namespace shell
