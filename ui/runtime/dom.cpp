#include "ui/runtime/dom.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <cstdlib>
#include <unordered_map>

#include "ui/runtime/call.hpp"

namespace rt {
namespace {

std::unordered_map<int, std::shared_ptr<MarkedHandler>>& listeners() {
  static std::unordered_map<int, std::shared_ptr<MarkedHandler>> table;
  return table;
}
int g_next_listener = 1;

// Called by the script-side listener (with the mark, for a listener of marked elements); an id
// whose owner is gone is ignored.
void dispatch(int id, val event, std::uint32_t mark) {
  auto it = listeners().find(id);
  if (it == listeners().end()) return;
  std::shared_ptr<MarkedHandler> keep = it->second;
  (*keep)(Event(std::move(event)), mark);
}

EMSCRIPTEN_BINDINGS(mirevel_rt_dom) {
  emscripten::function("__rt_dispatch", &dispatch);
}

// clang-format off
EM_JS(emscripten::EM_VAL, rt_js_listener, (int id), {
  return Emval.toHandle(function(e) { Module["__rt_dispatch"](id, e, 0); });
});
// The marked listener and the marks that the maker keeps are ui/runtime/nodes.js's, at the start
// of this glue.
EM_JS(emscripten::EM_VAL, rt_js_marked_listener, (int id, emscripten::EM_VAL root), {
  return Emval.toHandle(rtMarkedListener(Emval.toValue(root), rtMarks, function(e, mark) {
    Module["__rt_dispatch"](id, e, mark);
  }));
});
// The maker of rt::Nodes descriptions, set up with the module's list of operations; or its error
// as a text.
EM_JS(emscripten::EM_VAL, rt_js_nodes_maker, (emscripten::EM_VAL operations), {
  try {
    return Emval.toHandle(rtNodesMaker(Emval.toValue(operations), document, rtMarks));
  } catch (e) {
    return Emval.toHandle(String(e));
  }
});
// The root element that `maker` makes of a description (its operations, `count` words at `ops`,
// over its text, `size` bytes at `text`); or its error as a text.
EM_JS(emscripten::EM_VAL, rt_js_make_nodes,
      (emscripten::EM_VAL maker, const std::uint32_t* ops, int count, const char* text, int size), {
  try {
    var words = HEAPU32.subarray(ops >> 2, (ops >> 2) + count);
    return Emval.toHandle(Emval.toValue(maker)(words, HEAPU8.subarray(text, text + size)));
  } catch (e) {
    return Emval.toHandle(String(e));
  }
});
// After the next frame; a page that is not shown paints no frames, and waits a moment instead.
EM_JS(emscripten::EM_VAL, rt_js_after_paint, (), {
  return Emval.toHandle(new Promise(function(resolve) {
    requestAnimationFrame(function() { setTimeout(resolve, 0); });
    setTimeout(resolve, 500);
  }));
});
EM_JS(void, rt_js_fatal_hook, (), {
  Module["onAbort"] = function(what) { console.error(String(what) + "\n" + new Error().stack); };
});
// clang-format on

// A description that the page cannot read means that the two sides of this module disagree
// (Nodes::kOperations and nodes.js): nothing it would go on to show can be trusted, so it stops
// as on any fatal error, with the page's reason in the console.
[[noreturn]] void nodes_fault(const val& error) {
  console_error("rt::make_nodes: " + error.as<std::string>());
  std::abort();
}

// Set up on first use, with every operation by its code.
const val& nodes_maker() {
  static const val maker = [] {
    val operations = val::array();
    for (const Nodes::Operation& operation : Nodes::kOperations) {
      val entry = val::object();
      entry.set("name", std::string(operation.name));
      entry.set("operands", operation.operands);
      operations.call<void>("push", entry);
    }
    val made = val::take_ownership(rt_js_nodes_maker(operations.as_handle()));
    if (made.isString()) nodes_fault(made);
    return made;
  }();
  return maker;
}

}  // namespace

val document() {
  return val::global("document");
}

val text_node(const std::string& text) {
  return document().call<val>("createTextNode", text);
}

void Event::prevent_default() const {
  raw_.call<void>("preventDefault");
}
void Event::stop_propagation() const {
  raw_.call<void>("stopPropagation");
}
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
  return listen(type, val::take_ownership(rt_js_listener(id)), id,
                [handler = std::move(handler)](const Event& e, std::uint32_t) { handler(e); });
}

El& El::on_marked(const char* type, MarkedHandler handler) {
  int id = g_next_listener++;
  return listen(type, val::take_ownership(rt_js_marked_listener(id, node_.as_handle())), id,
                std::move(handler));
}

El& El::listen(const char* type, val fn, int id, MarkedHandler handler) {
  listeners()[id] = std::make_shared<MarkedHandler>(std::move(handler));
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

El make_nodes(const Nodes& nodes) {
  const auto& ops = nodes.ops();
  const auto& text = nodes.text();
  val made = val::take_ownership(rt_js_make_nodes(nodes_maker().as_handle(), ops.data(),
                                                  static_cast<int>(ops.size()), text.data(),
                                                  static_cast<int>(text.size())));
  if (made.isString()) nodes_fault(made);
  return El(std::move(made));
}

void after_paint(std::function<void()> fn) {
  await_promise(val::take_ownership(rt_js_after_paint()),
                [fn = std::move(fn)](const Settled&) { fn(); });
}

void console_log(const std::string& line) {
  val::global("console").call<void>("log", line);
}
void console_error(const std::string& line) {
  val::global("console").call<void>("error", line);
}

void install_fatal_error_hook() {
  rt_js_fatal_hook();
}

}  // namespace rt
