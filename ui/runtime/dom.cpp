#include "ui/runtime/dom.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <unordered_map>

namespace rt {
namespace {

std::unordered_map<int, std::shared_ptr<Handler>>& listeners() {
  static std::unordered_map<int, std::shared_ptr<Handler>> table;
  return table;
}
int g_next_listener = 1;

// Called by the script-side listener; an id whose owner is gone is ignored.
void dispatch(int id, val event) {
  auto it = listeners().find(id);
  if (it == listeners().end()) return;
  std::shared_ptr<Handler> keep = it->second;
  (*keep)(Event(std::move(event)));
}

EMSCRIPTEN_BINDINGS(mirevel_rt_dom) { emscripten::function("__rt_dispatch", &dispatch); }

// clang-format off
EM_JS(emscripten::EM_VAL, rt_js_listener, (int id), {
  return Emval.toHandle(function(e) { Module["__rt_dispatch"](id, e); });
});
EM_JS(void, rt_js_fatal_hook, (), {
  Module["onAbort"] = function(what) { console.error(String(what) + "\n" + new Error().stack); };
});
// clang-format on

}  // namespace

val document() { return val::global("document"); }

val text_node(const std::string& text) { return document().call<val>("createTextNode", text); }

void Event::prevent_default() const { raw_.call<void>("preventDefault"); }
void Event::stop_propagation() const { raw_.call<void>("stopPropagation"); }
std::string Event::target_value() const {
  val v = raw_["target"]["value"];
  return v.isString() ? v.as<std::string>() : std::string();
}

El::El(const char* tag) : node_(document().call<val>("createElement", std::string(tag))) {}

El& El::cls(const std::string& name) {
  node_.set("className", name);
  return *this;
}

El& El::attr(const char* name, const std::string& value) {
  node_.call<void>("setAttribute", std::string(name), value);
  return *this;
}

El& El::prop(const char* name, val value) {
  node_.set(name, value);
  return *this;
}

El& El::text(const std::string& text) {
  node_.call<void>("appendChild", text_node(text));
  return *this;
}

El& El::child(const El& c) {
  node_.call<void>("appendChild", c.node());
  return *this;
}

El& El::on(const char* type, Handler handler) {
  int id = g_next_listener++;
  listeners()[id] = std::make_shared<Handler>(std::move(handler));
  val fn = val::take_ownership(rt_js_listener(id));
  std::string event(type);
  node_.call<void>("addEventListener", event, fn);
  val node = node_;
  on_cleanup([node, event, fn, id] {
    node.call<void>("removeEventListener", event, fn);
    listeners().erase(id);
  });
  return *this;
}

El& El::text_dyn(std::function<std::string()> text) {
  val t = text_node("");
  node_.call<void>("appendChild", t);
  effect([t, text = std::move(text)]() mutable { t.set("data", text()); });
  return *this;
}

El& El::prop_dyn(const char* name, std::function<std::string()> value) {
  val node = node_;
  std::string key(name);
  effect([node, key, value = std::move(value)]() mutable {
    std::string next = value();
    val now = node[key];
    if (!now.isString() || now.as<std::string>() != next) node.set(key, next);
  });
  return *this;
}

El& El::prop_dyn_bool(const char* name, std::function<bool()> value) {
  val node = node_;
  std::string key(name);
  effect([node, key, value = std::move(value)]() mutable { node.set(key, value()); });
  return *this;
}

El& El::region(std::function<std::optional<El>()> build) {
  // An empty text node holds the place while the region shows nothing.
  auto slot = std::make_shared<val>(text_node(""));
  node_.call<void>("appendChild", *slot);
  val parent = node_;
  effect([parent, slot, build = std::move(build)] {
    std::optional<El> next = build();
    val node = next ? next->node() : text_node("");
    parent.call<void>("replaceChild", node, *slot);
    *slot = node;
  });
  return *this;
}

void console_log(const std::string& line) { val::global("console").call<void>("log", line); }
void console_error(const std::string& line) { val::global("console").call<void>("error", line); }

void install_fatal_error_hook() { rt_js_fatal_hook(); }

}  // namespace rt
