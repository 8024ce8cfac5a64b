// The shell's page bridge: publishes window.__MIREVEL__ with invoke(cmd, args) and
// invokeText(cmd, args) before any page script runs (backend/shell/page_bridge.hpp says what they
// answer). Each door fills in the quoted names below, once, with how its calls travel
// (page_bridge_script, backend/shell/page_bridge.cpp); page_bridge_test.js runs it in Node.
(() => {
  "use strict";
  if (window["@GLOBAL@"]) return;
  var prefix = "@PREFIX@";
  var tokenHeader = "@TOKEN_HEADER@";
  var token = "@TOKEN@";
  var credentials = "@CREDENTIALS@";
  var cache = "@CACHE@";
  var handlerName = "@HANDLER@";
  var failure = "@FAILURE@";
  var preferMessages = "@MESSAGES@";
  // What the calls reach through the window is taken here, once, while no page script has run:
  // a document in the page can give an element an id that becomes a property of the window where
  // the engine has none of that name (`webkit` outside WebKit), and nothing a document names may
  // change what a call reaches. The language's own globals are the window's own properties,
  // which no id shadows.
  var webkit = window.webkit;
  var handlers = webkit?.messageHandlers;
  var handler = handlers?.[handlerName];
  var post = handler ? handler.postMessage.bind(handler) : null;
  var send = window.fetch.bind(window);
  var base64 = window.btoa.bind(window);
  function toBody(args) {
    if (args instanceof ArrayBuffer) return { raw: true, data: new Uint8Array(args) };
    if (ArrayBuffer.isView(args))
      return { raw: true, data: new Uint8Array(args.buffer, args.byteOffset, args.byteLength) };
    if (args instanceof Map) args = Object.fromEntries(args);
    return { raw: false, data: JSON.stringify(args === undefined ? {} : args) };
  }
  function viaMessage(cmd, body) {
    if (!post) return Promise.reject("IPC is not available");
    var data = body.data;
    if (body.raw) {
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000)
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      data = base64(text);
    }
    return post({ cmd: cmd, token: token, raw: body.raw, body: data }).then((reply) => {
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
    return send(prefix + encodeURIComponent(cmd), init).then(
      (response) =>
        response.text().then((text) => {
          if (response.ok) return text;
          throw text;
        }),
      (e) => {
        if (!handlerName) throw failure + String(e);
        preferMessages = true;
        return viaMessage(cmd, body);
      }
    );
  }
  function invokeText(cmd, args) {
    var body;
    try {
      body = toBody(args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return preferMessages ? viaMessage(String(cmd), body) : viaFetch(String(cmd), body);
  }
  function invoke(cmd, args) {
    return invokeText(cmd, args).then(JSON.parse);
  }
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke: invoke, invokeText: invokeText }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
