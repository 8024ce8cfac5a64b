// The DOM side of the reactive layer: element builders whose bindings are effects owned by the
// current owner, event listeners freed with their owner, conditional regions and lists, and
// elements made many at a time from a description (make_nodes).
//
// Text given to these builders always becomes text nodes or property values, never markup.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/runtime/pure/nodes.hpp"
#include "ui/runtime/pure/reactive.hpp"

namespace rt {

using emscripten::val;

val document();
val text_node(const std::string& text);

class Event {
 public:
  explicit Event(val e) : raw_(std::move(e)) {}
  void prevent_default() const;
  void stop_propagation() const;
  // The `value` property of the event's target (an input's current text).
  std::string target_value() const;
  const val& raw() const { return raw_; }

 private:
  val raw_;
};
using Handler = std::function<void(const Event&)>;
// Gets the event and the mark of the innermost marked element that holds its target.
using MarkedHandler = std::function<void(const Event&, std::uint32_t mark)>;

class El {
 public:
  explicit El(const char* tag);
  explicit El(val node) : node_(std::move(node)) {}

  El& cls(const std::string& name);                      // the className property
  El& attr(const char* name, const std::string& value);  // an attribute
  El& prop(const char* name, val value);                 // a property
  El& text(const std::string& text);                     // appends a text node
  El& child(const El& c);
  // Listens until the current owner goes; the handler stays alive while it runs even when
  // what it does drops the view that holds it.
  El& on(const char* type, Handler handler);
  // One listener for the marked elements inside this one (made by make_nodes): an event whose
  // target is in one of them goes to `handler` with that element's mark, the innermost marked
  // element's; any other event is not handed on. Listens until the current owner goes, as on().
  El& on_marked(const char* type, MarkedHandler handler);

  // Reactive bindings, each an effect under the current owner.
  El& text_dyn(std::function<std::string()> text);  // one text node, updated in place
  // A text property that is written only when it differs, so an input keeps its caret.
  El& prop_dyn(const char* name, std::function<std::string()> value);
  El& prop_dyn_bool(const char* name, std::function<bool()> value);
  // A child rebuilt whole whenever what `build` read changes; nothing shows while it gives none.
  El& region(std::function<std::optional<El>()> build);
  const val& node() const { return node_; }

 private:
  El& listen(const char* type, val listener, int id, MarkedHandler handler);

  val node_;
};

// Makes the elements that `nodes` describes in one call; its root element. The page's maker
// (ui/runtime/nodes.js) reads the operations by the list of them that it is handed; where it
// cannot (this module's two sides disagree), the module stops with the reason in the console.
El make_nodes(const Nodes& nodes);

// Runs `fn` once the page has been painted with what it shows now (after its next animation
// frame; after half a second at most, as a page that is not shown paints nothing): for
// background work that would otherwise hold up that paint.
void after_paint(std::function<void()> fn);

// Web console output.
void console_log(const std::string& line);
void console_error(const std::string& line);

// Writes fatal errors of the module to the web console with the script stack: the module's
// `onAbort`, which nothing else sets (the loader's start fails by the factory's own rejection).
void install_fatal_error_hook();

}  // namespace rt
