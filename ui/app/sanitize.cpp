#include "ui/app/sanitize.hpp"

#include <emscripten.h>

namespace app {
namespace {

// clang-format off
EM_JS(void, app_js_set_sanitized, (emscripten::EM_VAL target, emscripten::EM_VAL markup), {
  var into = Emval.toValue(target);
  var tpl = document.createElement("template");
  tpl.innerHTML = Emval.toValue(markup);
  var drop = { "script": 1, "iframe": 1, "frame": 1, "frameset": 1, "object": 1, "embed": 1,
               "portal": 1, "fencedframe": 1, "meta": 1, "base": 1 };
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
  var clean = function(root) {
    var all = Array.prototype.slice.call(root.querySelectorAll("*"));
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (drop[String(el.localName).toLowerCase()] === 1) { el.remove(); continue; }
      var attrs = Array.prototype.slice.call(el.attributes);
      for (var k = 0; k < attrs.length; k++) {
        var a = attrs[k];
        var name = String(a.name).toLowerCase();
        var shadows = (name === "id" || name === "name") &&
                      (a.value in document || a.value in window);
        var bad = name.indexOf("on") === 0 || shadows ||
                  squeeze(String(a.value)).indexOf("javascript:") >= 0;
        if (bad) el.removeAttributeNode(a);
      }
      if (el.localName === "template" && el.content) clean(el.content);
    }
  };
  clean(tpl.content);
  into.textContent = "";
  into.appendChild(tpl.content);
});
// clang-format on

}  // namespace

void set_sanitized_markup(const rt::val& element, const std::string& markup) {
  // Passed as a script string, which keeps NUL characters that a C string would end at.
  rt::val text(markup);
  app_js_set_sanitized(element.as_handle(), text.as_handle());
}

rt::El markup_box(const std::string& markup) {
  rt::El box("div");
  set_sanitized_markup(box.node(), markup);
  return box;
}

}  // namespace app
