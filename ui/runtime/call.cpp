#include "ui/runtime/call.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <unordered_map>

#include "ui/runtime/pure/reactive.hpp"

namespace rt {
namespace {

std::unordered_map<int, Continuation>& pending() {
  static std::unordered_map<int, Continuation> table;
  return table;
}
int g_next_call = 1;

void settle(int id, bool ok, std::string text) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Continuation then = std::move(it->second);
  pending().erase(it);
  then(Settled{ok, std::move(text)});
  flush();
}

EMSCRIPTEN_BINDINGS(mirevel_rt_call) { emscripten::function("__rt_settle", &settle); }

// clang-format off
EM_JS(void, rt_js_then, (emscripten::EM_VAL promise, int id), {
  var done = function(ok, v) {
    var text;
    if (ok) {
      try { text = JSON.stringify(v === undefined ? null : v); } catch (e) { ok = false; text = String(e); }
      if (text === undefined) text = "null";
    } else {
      text = typeof v === "string" ? v : String(v);
    }
    Module["__rt_settle"](id, ok, text);
  };
  Promise.resolve(Emval.toValue(promise)).then(function(v) { done(true, v); },
                                               function(e) { done(false, e); });
});
EM_JS(emscripten::EM_VAL, rt_js_invoke, (const char* global_name, const char* cmd, const char* args_json), {
  var p;
  try {
    var g = globalThis[UTF8ToString(global_name)];
    var args = args_json ? JSON.parse(UTF8ToString(args_json)) : null;
    p = Promise.resolve(g.invoke(UTF8ToString(cmd), args));
  } catch (e) {
    p = Promise.reject(e);
  }
  return Emval.toHandle(p);
});
// clang-format on

}  // namespace

void await_promise(const emscripten::val& promise, Continuation then) {
  int id = g_next_call++;
  pending()[id] = std::move(then);
  rt_js_then(promise.as_handle(), id);
}

void invoke_global(const std::string& global_name, const std::string& cmd,
                   const std::string& args_json, Continuation then) {
  emscripten::val promise = emscripten::val::take_ownership(rt_js_invoke(
      global_name.c_str(), cmd.c_str(), args_json.empty() ? nullptr : args_json.c_str()));
  await_promise(promise, std::move(then));
}

}  // namespace rt
