#include "ui/app/sanitize.hpp"

#include <emscripten.h>

namespace app {
namespace {

// clang-format off

// Builds the cleaning function: a DOMPurify instance of its own for this window, so that its hook
// and settings are ours alone. Gives the reason as a string instead when it cannot be built (the
// loader did not hand the library over, or the library cannot work here).
EM_JS(emscripten::EM_VAL, app_js_make_sanitizer, (), {
  var library = Module["purify"];
  if (typeof library !== "function") return Emval.toHandle("the HTML sanitiser is not loaded");
  var purifier;
  try { purifier = library(window); } catch (e) { return Emval.toHandle(String(e)); }
  if (!purifier || !purifier.isSupported)
    return Emval.toHandle("the HTML sanitiser does not work in this web view");
  // Stricter than a URL parser (which drops tabs and line feeds anywhere and blanks at the
  // ends): every blank and control character goes before the scheme test.
  var squeeze = function(v) {
    var out = "";
    for (var i = 0; i < v.length; i++) {
      var c = v.charCodeAt(i);
      var blank = c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c === 0x1680 || c === 0x180e ||
                  (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) ||
                  (c >= 0x205f && c <= 0x206f) || c === 0x3000 || c === 0xfeff;
      if (!blank) out += v.charAt(i);
    }
    return out.toLowerCase();
  };
  // Beyond the library's own lists: no "on…" attribute whatever the lists say, no javascript:
  // anywhere in a value (SVG animation value lists are not URLs to the library), and no id or
  // name that a window property would answer to (the library checks document and forms only).
  purifier.addHook("uponSanitizeAttribute", function(node, data) {
    var name = String(data.attrName).toLowerCase();
    var value = String(data.attrValue);
    if (name.indexOf("on") === 0 || squeeze(value).indexOf("javascript:") >= 0 ||
        ((name === "id" || name === "name") && (value in document || value in window))) {
      data.keepAttr = false;
      data.forceKeepAttr = undefined;
    }
  });
  var settings = {
    // Nodes, not text: nothing is serialised and parsed again between cleaning and showing.
    RETURN_DOM_FRAGMENT: true,
    // A leading <style> stays with the content instead of moving to a head that is dropped.
    FORCE_BODY: true,
    // Named so that a change of the library's defaults cannot let them in. A form goes too
    // (its controls stay, inert): submitted, it would load its address in place of the app.
    FORBID_TAGS: ["script", "iframe", "frame", "frameset", "object", "embed", "portal",
                  "fencedframe", "meta", "base", "noscript", "link", "form"],
    FORBID_ATTR: ["action", "formaction", "srcdoc", "http-equiv"]
  };
  var fragmentNode = Object.getOwnPropertyDescriptor(Node.prototype, "nodeType").get;
  return Emval.toHandle(function(markup) {
    var fragment = purifier.sanitize(markup, settings);
    // Where the library cannot work it hands the input back as it is: never show that.
    if (typeof fragment !== "object" || fragment === null || fragmentNode.call(fragment) !== 11)
      throw new Error("the HTML sanitiser returned no document fragment");
    return fragment;
  });
});

// Cleans `markup` with `clean` and puts the result into `target`; "" on success, else the error.
EM_JS(emscripten::EM_VAL, app_js_set_sanitized, (emscripten::EM_VAL clean, emscripten::EM_VAL target, emscripten::EM_VAL markup), {
  var into = Emval.toValue(target);
  try {
    var fragment = Emval.toValue(clean)(Emval.toValue(markup));
    into.textContent = "";
    into.appendChild(fragment);
    return Emval.toHandle("");
  } catch (e) {
    into.textContent = "";
    var text = "";
    try { text = String(e && e.message ? e.message : e); } catch (ignored) {}
    return Emval.toHandle(text || "the markup could not be sanitised");
  }
});

#ifdef MIREVEL_TEST_HOOKS
// Test builds only: with `__MIREVEL_TEST_UNSANITISED__` set on the window by a test, the markup
// goes in as it is, parsed so that its scripts run, to show what the sanitiser stops.
EM_JS(int, app_js_test_unsanitised, (emscripten::EM_VAL target, emscripten::EM_VAL markup), {
  if (globalThis["__MIREVEL_TEST_UNSANITISED__"] !== true) return 0;
  var into = Emval.toValue(target);
  into.textContent = "";
  into.appendChild(document.createRange().createContextualFragment(Emval.toValue(markup)));
  return 1;
});
#endif

// clang-format on

// The cleaning function, made on first use; none (with the reason) when it cannot be made, and
// then every later call fails the same way.
const common::Expected<rt::val, std::string>& sanitizer() {
  static const common::Expected<rt::val, std::string> made =
      []() -> common::Expected<rt::val, std::string> {
    rt::val clean = rt::val::take_ownership(app_js_make_sanitizer());
    if (clean.typeOf().as<std::string>() != "function")
      return common::unexpected(clean.as<std::string>());
    return clean;
  }();
  return made;
}

}  // namespace

common::Expected<void, std::string> set_sanitized_markup(const rt::val& element,
                                                         const std::string& markup) {
  // Passed as a script string, which keeps NUL characters that a C string would end at.
  rt::val text(markup);
#ifdef MIREVEL_TEST_HOOKS
  if (app_js_test_unsanitised(element.as_handle(), text.as_handle())) return {};
#endif
  const auto& clean = sanitizer();
  if (!clean) {
    rt::val(element).set("textContent", std::string());
    return common::unexpected(clean.error());
  }
  std::string error = rt::val::take_ownership(
                          app_js_set_sanitized(clean->as_handle(), element.as_handle(),
                                               text.as_handle()))
                          .as<std::string>();
  if (!error.empty()) return common::unexpected(std::move(error));
  return {};
}

common::Expected<rt::El, std::string> markup_box(const std::string& markup) {
  rt::El box("div");
  if (auto done = set_sanitized_markup(box.node(), markup); !done)
    return common::unexpected(std::move(done.error()));
  return box;
}

}  // namespace app
