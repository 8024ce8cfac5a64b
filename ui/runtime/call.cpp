#include "ui/runtime/call.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "ui/runtime/pure/reactive.hpp"

namespace rt {
namespace {

std::unordered_map<int, Continuation>& pending() {
  static std::unordered_map<int, Continuation> table;
  return table;
}
int g_next_call = 1;

// `data` is the text's UTF-8 (`size` bytes), allocated by the page with malloc: taken here.
// 0 when that allocation failed: the call fails, with a text of its own.
void settle(int id, bool ok, std::uintptr_t data, std::size_t size) {
  std::string text;
  if (data == 0) {
    ok = false;
    text = "Out of memory: the answer of " + std::to_string(size) +
           " bytes does not fit in the page's memory";
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
    std::free(reinterpret_cast<void*>(data));
  }
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Continuation then = std::move(it->second);
  pending().erase(it);
  then(Settled{ok, std::move(text)});
  flush();
}

EMSCRIPTEN_BINDINGS(mirevel_rt_call) {
  emscripten::function("__rt_settle", &settle);
}

// clang-format off
// rtWhenSettled and rtInvoke: ui/runtime/call.js, at the start of this glue. The text goes into
// the module's memory in one copy.
EM_JS(void, rt_js_then, (emscripten::EM_VAL promise, int id, int is_text), {
  rtWhenSettled(Emval.toValue(promise), is_text, function(ok, bytes) {
    var data = _malloc(bytes.length + 1);
    // 0: no room for the text, which settle makes the call's failure.
    if (data) HEAPU8.set(bytes, data);
    Module["__rt_settle"](id, ok, data, bytes.length);
  });
});
// Whether the shell's object has invokeText, which gives the answer's JSON text as it came
// (its invoke gives the parsed value).
EM_JS(int, rt_js_has_invoke_text, (const char* global_name), {
  var g = globalThis[UTF8ToString(global_name)];
  return g && typeof g.invokeText === "function" ? 1 : 0;
});
EM_JS(emscripten::EM_VAL, rt_js_invoke,
      (const char* global_name, const char* cmd, const char* args_json, int as_text), {
  return Emval.toHandle(rtInvoke(globalThis[UTF8ToString(global_name)], UTF8ToString(cmd),
                                 args_json ? UTF8ToString(args_json) : null, as_text));
});
// clang-format on

void await_settled(const emscripten::val& promise, bool is_text, Continuation then) {
  int id = g_next_call++;
  pending()[id] = std::move(then);
  rt_js_then(promise.as_handle(), id, is_text ? 1 : 0);
}

}  // namespace

void await_promise(const emscripten::val& promise, Continuation then) {
  await_settled(promise, false, std::move(then));
}

void invoke_global(const std::string& global_name, const std::string& cmd,
                   const std::string& args_json, Continuation then) {
  const bool as_text = rt_js_has_invoke_text(global_name.c_str()) != 0;
  emscripten::val promise = emscripten::val::take_ownership(
      rt_js_invoke(global_name.c_str(), cmd.c_str(),
                   args_json.empty() ? nullptr : args_json.c_str(), as_text ? 1 : 0));
  await_settled(promise, as_text, std::move(then));
}

}  // namespace rt
