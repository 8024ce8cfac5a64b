#include "backend/shell/gtk/core_script.hpp"

#include "common/script_global.hpp"
#include "common/text.hpp"

namespace shell::gtk {

namespace {

// Answers come back as JSON text (resolve) or as the error text itself (reject), unchanged.
// fetch is the main path; when the transport itself fails (not when a command fails), the
// script switches to the script-message path for the rest of the page's life.
constexpr std::string_view kScript = R"js((function () {
  "use strict";
  if (window.@GLOBAL@) return;
  var token = "@TOKEN@";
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
    var handler = handlers && handlers["@HANDLER@"];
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
        if (reply.ok) return JSON.parse(reply.body);
        throw reply.body;
      });
  }
  function viaFetch(cmd, body) {
    var headers = { "Content-Type": body.raw ? "application/octet-stream" : "application/json" };
    headers["@TOKEN_HEADER@"] = token;
    return fetch("@SCHEME@://localhost/" + encodeURIComponent(cmd),
                 { method: "POST", body: body.data, headers: headers })
      .then(function (response) {
        return response.text().then(function (text) {
          if (response.ok) return JSON.parse(text);
          throw text;
        });
      }, function () {
        preferMessages = true;
        return viaMessage(cmd, body);
      });
  }
  function invoke(cmd, args) {
    var body;
    try { body = toBody(args); } catch (e) { return Promise.reject(String(e)); }
    return preferMessages ? viaMessage(String(cmd), body) : viaFetch(String(cmd), body);
  }
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false
  });
})();
)js";

}  // namespace

std::string core_script(std::string_view token, bool prefer_messages) {
  std::string s(kScript);
  common::replace_all(s, "@TOKEN_HEADER@", kTokenHeader);
  common::replace_all(s, "@GLOBAL@", common::kScriptGlobal);
  common::replace_all(s, "@TOKEN@", token);
  common::replace_all(s, "@MESSAGES@", prefer_messages ? "true" : "false");
  common::replace_all(s, "@HANDLER@", kMessageHandler);
  common::replace_all(s, "@SCHEME@", kIpcScheme);
  return s;
}

}  // namespace shell::gtk
