#include "ui/app/sanitize.hpp"

#include <emscripten.h>

namespace app {
namespace {

// clang-format off

// Builds the readers' way of showing a document (ui/documents/, which the loader hands over as
// `sanitizer`, with the HTML sanitiser library as `purify`) for the content boxes that
// `box_selector` finds; gives the reason as a string instead when it cannot be built.
EM_JS(emscripten::EM_VAL, app_js_make_sanitizer, (const char* box_selector), {
  var make = Module["sanitizer"];
  if (typeof make !== "function") return Emval.toHandle("the HTML sanitiser is not loaded");
  var made;
  try { made = make(window, Module["purify"], UTF8ToString(box_selector)); } catch (e) { made = String(e); }
  return Emval.toHandle(made);
});

// Shows `markup` in `target` with `show`; "" on success, else the error.
EM_JS(emscripten::EM_VAL, app_js_set_sanitized, (emscripten::EM_VAL show, emscripten::EM_VAL target, emscripten::EM_VAL markup), {
  try {
    Emval.toValue(show)(Emval.toValue(target), Emval.toValue(markup));
    return Emval.toHandle("");
  } catch (e) {
    Emval.toValue(target).textContent = "";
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

// The way of showing a document, made on first use; none (with the reason) when it cannot be
// made, and then every later call fails the same way.
const common::Expected<rt::val, std::string>& sanitizer() {
  static const common::Expected<rt::val, std::string> made =
      []() -> common::Expected<rt::val, std::string> {
    const std::string box = std::string(".") + kTextReaderClass + " > div";
    rt::val clean = rt::val::take_ownership(app_js_make_sanitizer(box.c_str()));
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
  std::string error =
      rt::val::take_ownership(
          app_js_set_sanitized(clean->as_handle(), element.as_handle(), text.as_handle()))
          .as<std::string>();
  if (!error.empty()) return common::unexpected(std::move(error));
  return {};
}

common::Expected<rt::El, std::string> text_reader(const std::string& markup) {
  rt::El box("div");
  if (auto done = set_sanitized_markup(box.node(), markup); !done)
    return common::unexpected(std::move(done.error()));
  return rt::El("div").cls(kTextReaderClass).child(box);
}

}  // namespace app
