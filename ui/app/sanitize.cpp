#include "ui/app/sanitize.hpp"

#include <emscripten.h>

namespace app {
namespace {

// clang-format off

// A document's style elements would style the whole page: hide the app's buttons, recolour its
// title, cover it. So once a box's sheets exist (when the box enters the page), each style rule
// of a document is made to match inside the box only: every selector of its list gets the box
// in front of it, `:where(.text-reader > div) `, which adds nothing to its specificity (the
// document's rules weigh against the app's as before), and a selector that starts at the page
// (html, body or :root, then the rest) starts at the box instead, so that a document's rules for
// its page style its box. Rules inside @media, @supports, @container, @layer and @starting-style
// are made the same way. @keyframes and @font-face stay unless they take a name that the app's
// own sheets use; every other at-rule (@import, @scope, @property, @counter-style, @page, ...) is
// dropped, as each would act on the whole page. The sheet is changed through the CSS object
// model, which never writes back to the markup: the style element and its text stay as they
// are. A rule that the engine cannot take with its new selector is dropped.
// Where the document's own markup positions, stacks or moves something (its style attributes, a
// rule on the box), the box keeps it in: a style of its own (in a shadow root that shows the
// box's children as they are, and so outside the box's markup) holds the box's containment,
// place and painting, and wins over every style of the page. A document's popover or modal
// dialog, which the top layer would show over the whole window, is never opened.
// The cleaning function's `confine(box)` watches one content box from then on.
//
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
  var confinement = (function() {
    var boxSelector = ".text-reader > div";
    var prefix = ":where(" + boxSelector + ")";
    var guard =
      ":host { display: block !important; position: static !important;" +
      " contain: layout paint !important; overflow-x: auto !important;" +
      " overflow-y: hidden !important; margin: 0 !important; float: none !important;" +
      " transform: none !important; translate: none !important; rotate: none !important;" +
      " scale: none !important; filter: none !important; outline: none !important;" +
      " box-shadow: none !important; border-image: none !important;" +
      " -webkit-box-reflect: none !important; }";
    var boxes = [];
    var done = new WeakSet();
    var appNames = null;
    var inBox = function(node) {
      return node instanceof Node &&
             boxes.some(function(ref) { var b = ref.deref(); return b && b.contains(node); });
    };
    // The selectors of a list: `text` split at its commas outside brackets, parentheses and
    // strings.
    var splitList = function(text) {
      // By character code: the build takes no backslash in this script.
      var out = [];
      var depth = 0;
      var quote = 0;
      var from = 0;
      for (var i = 0; i < text.length; i++) {
        var c = text.charCodeAt(i);
        if (c === 92) { i++; continue; }  // an escape and what it escapes
        if (quote) { if (c === quote) quote = 0; continue; }
        if (c === 34 || c === 39) quote = c;
        else if (c === 40 || c === 91) depth++;
        else if (c === 41 || c === 93) depth--;
        else if (depth === 0 && c === 44) { out.push(text.slice(from, i)); from = i + 1; }
      }
      out.push(text.slice(from));
      return out;
    };
    // One selector of a list, made to match inside the box. The compounds it starts with that
    // name the page (html, body, :root), each before a descendant or child combinator, stand
    // for the box.
    var pageStart = /^(?:html|body|:root)+(?=$|[ >])/i;
    var scoped = function(selector) {
      var rest = selector.trim();
      var child = false;
      for (var m = pageStart.exec(rest); m; m = pageStart.exec(rest)) {
        rest = rest.slice(m[0].length).trim();
        if (rest === "") return prefix;
        child = rest.charAt(0) === ">";
        if (child) rest = rest.slice(1).trim();
      }
      return prefix + (child ? " > " : " ") + rest;
    };
    var families = function(value) {
      return String(value || "").split(",").map(function(f) {
        f = f.trim();
        var q = f.charCodeAt(0);
        if (f.length > 1 && (q === 34 || q === 39) && f.charCodeAt(f.length - 1) === q)
          f = f.slice(1, -1);
        return f.toLowerCase();
      }).filter(function(f) { return f; });
    };
    // The font families and animation names of the app's own sheets, read once.
    var ownNames = function() {
      if (appNames) return appNames;
      appNames = { fonts: new Set(), keyframes: new Set() };
      var walk = function(rules) {
        for (var i = 0; i < rules.length; i++) {
          var r = rules[i];
          if (r instanceof CSSKeyframesRule) { appNames.keyframes.add(r.name); continue; }
          if (r.style && r.style.fontFamily)
            families(r.style.fontFamily).forEach(function(f) { appNames.fonts.add(f); });
          if (r.cssRules) walk(r.cssRules);
        }
      };
      for (var i = 0; i < document.styleSheets.length; i++) {
        var sheet = document.styleSheets[i];
        if (done.has(sheet) || (sheet.ownerNode && inBox(sheet.ownerNode))) continue;
        try { walk(sheet.cssRules); } catch (e) {}
      }
      return appNames;
    };
    var grouping = ["CSSMediaRule", "CSSSupportsRule", "CSSContainerRule", "CSSLayerBlockRule",
                    "CSSStartingStyleRule"];
    var isA = function(rule, names) {
      return names.some(function(n) { return typeof window[n] === "function" && rule instanceof window[n]; });
    };
    // Makes the rules of `owner` (a sheet or a grouping rule) match inside the box, from the end
    // so that a rule dropped does not move those still to be seen.
    var confineRules = function(owner) {
      var names = ownNames();
      for (var i = owner.cssRules.length - 1; i >= 0; i--) {
        var r = owner.cssRules[i];
        var keep = false;
        if (r instanceof CSSStyleRule) {
          var before = r.selectorText;
          r.selectorText = splitList(before).map(scoped).join(", ");
          keep = r.selectorText !== before;
        } else if (isA(r, grouping)) {
          confineRules(r);
          keep = true;
        } else if (r instanceof CSSKeyframesRule) {
          keep = !names.keyframes.has(r.name);
        } else if (r instanceof CSSFontFaceRule) {
          var named = families(r.style.getPropertyValue("font-family"));
          keep = named.length > 0 && !names.fonts.has(named[0]);
        } else if (isA(r, ["CSSLayerStatementRule"])) {
          keep = true;  // names the document's own layers, in order
        }
        if (!keep) owner.deleteRule(i);
      }
    };
    var confineAll = function() {
      boxes = boxes.filter(function(ref) {
        var box = ref.deref();
        if (!box) return false;
        if (!box.isConnected) return true;
        var styles = box.querySelectorAll("style");
        for (var i = 0; i < styles.length; i++) {
          var sheet = styles[i].sheet;
          if (!sheet || done.has(sheet)) continue;
          done.add(sheet);
          try {
            confineRules(sheet);
          } catch (e) {
            // A sheet that cannot be walked keeps no rule at all.
            try { while (sheet.cssRules.length) sheet.deleteRule(0); } catch (e2) { sheet.disabled = true; }
          }
        }
        return true;
      });
    };
    // Called before the next frame is drawn, whenever the page's tree changes: a box and its
    // style elements get their sheets as they enter the page.
    new MutationObserver(confineAll).observe(document.documentElement, {
      childList: true, subtree: true
    });
    // The top layer is outside every box: a document's popover or modal dialog never opens.
    addEventListener("beforetoggle", function(e) {
      if (e.newState === "open" && inBox(e.target)) e.preventDefault();
    }, true);
    addEventListener("command", function(e) {
      if (inBox(e.target) && /^(show-modal|show-popover|toggle-popover)$/.test(String(e.command)))
        e.preventDefault();
    }, true);
    // Each box is guarded and watched once, however many documents it shows.
    var guarded = new WeakSet();
    return function(box) {
      if (!guarded.has(box)) {
        guarded.add(box);
        var shadow = box.attachShadow({ mode: "closed" });
        var style = document.createElement("style");
        style.textContent = guard;
        shadow.appendChild(style);
        shadow.appendChild(document.createElement("slot"));
        boxes.push(new WeakRef(box));
      }
      confineAll();
    };
  })();
  var fragmentNode = Object.getOwnPropertyDescriptor(Node.prototype, "nodeType").get;
  var clean = function(markup) {
    var fragment = purifier.sanitize(markup, settings);
    // Where the library cannot work it hands the input back as it is: never show that.
    if (typeof fragment !== "object" || fragment === null || fragmentNode.call(fragment) !== 11)
      throw new Error("the HTML sanitiser returned no document fragment");
    return fragment;
  };
  clean.confine = confinement;
  return Emval.toHandle(clean);
});

// Cleans `markup` with `clean` and puts the result into `target`; "" on success, else the error.
EM_JS(emscripten::EM_VAL, app_js_set_sanitized, (emscripten::EM_VAL clean, emscripten::EM_VAL target, emscripten::EM_VAL markup), {
  var into = Emval.toValue(target);
  try {
    var cleaner = Emval.toValue(clean);
    var fragment = cleaner(Emval.toValue(markup));
    into.textContent = "";
    into.appendChild(fragment);
    cleaner.confine(into);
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
  std::string error =
      rt::val::take_ownership(
          app_js_set_sanitized(clean->as_handle(), element.as_handle(), text.as_handle()))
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
