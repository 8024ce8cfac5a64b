// The cleaning of a document's markup with the HTML sanitiser library (DOMPurify, pinned by
// ui/package-lock.json): its settings and hooks, and what the reader takes from the document
// besides its nodes (its direction and language). docs/ARCHITECTURE.md ("Documents in the page")
// says what is kept and what goes.

"use strict";

const { boundDepth } = require("./css_depth.js");
const { hide } = require("./parse_guard.js");

const kHtml = "http://www.w3.org/1999/xhtml";
const kSvg = "http://www.w3.org/2000/svg";

// Blank and control characters, which URL parsers drop or trim: gone before a scheme test.
function isBlank(c) {
  return (
    c <= 0x20 ||
    (c >= 0x7f && c <= 0xa0) ||
    c === 0x1680 ||
    c === 0x180e ||
    (c >= 0x2000 && c <= 0x200f) ||
    (c >= 0x2028 && c <= 0x202f) ||
    (c >= 0x205f && c <= 0x206f) ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// `value` without blanks and control characters, lower-cased: stricter than a URL parser, which
// drops tabs and line feeds anywhere and blanks at the ends only.
function squeeze(value) {
  let out = "";
  for (let i = 0; i < value.length; i++) if (!isBlank(value.charCodeAt(i))) out += value.charAt(i);
  return out.toLowerCase();
}

// The elements whose names the document (and the window) answer to as properties of their own
// (a name that is a method of the document would hide it); all but img are removed whole.
const kNamedElements = new Set(["embed", "form", "iframe", "img", "object"]);

// The direction of a document's html or body element, as the box takes it: one of the three
// that the `dir` attribute knows, in any letter case; null for another value.
function direction(value) {
  const v = value === null ? "" : String(value).toLowerCase();
  return v === "ltr" || v === "rtl" || v === "auto" ? v : null;
}

// Builds the cleaning of `win` from `library` (DOMPurify's factory): an instance of its own for
// this window, so that its hooks and settings are ours alone. `clean(markup)` gives the cleaned
// nodes as a document fragment, with the `dir` and `lang` of the document's body or html (null
// where neither has one). Gives the reason as a string instead when it cannot be built.
function makeCleaner(win, library) {
  if (typeof library !== "function") return "the HTML sanitiser is not loaded";
  let purifier;
  try {
    purifier = library(win);
  } catch (e) {
    return String(e);
  }
  if (!purifier?.isSupported) return "the HTML sanitiser does not work in this web view";
  const { Node, Element, NodeFilter } = win;
  const nodeType = Object.getOwnPropertyDescriptor(Node.prototype, "nodeType").get;
  const namespaceOf = Object.getOwnPropertyDescriptor(Element.prototype, "namespaceURI").get;
  const localNameOf = Object.getOwnPropertyDescriptor(Element.prototype, "localName").get;
  const getAttribute = Element.prototype.getAttribute;
  const documentElementOf = Object.getOwnPropertyDescriptor(
    win.Document.prototype,
    "documentElement"
  ).get;
  const createTreeWalker = win.Document.prototype.createTreeWalker;

  // What one call of `clean` gathers while the library walks the nodes.
  let call = null;

  // Beyond the library's own lists: no "on…" attribute whatever the lists say, no javascript:
  // anywhere in a value (SVG animation value lists are not URLs to the library), and no name of
  // an element that the document exposes by name. Each value gets its brackets back first, its
  // blocks bounded where the engine may read it as CSS (any attribute may be a presentation
  // attribute or a media query), and an attribute whose name had one goes (no attribute that any
  // list allows has one).
  purifier.addHook("uponSanitizeAttribute", (node, data) => {
    const name = String(data.attrName).toLowerCase();
    const value = boundDepth(call.show(data.attrValue));
    data.attrValue = value;
    if (
      call.show(name) !== name ||
      name.indexOf("on") === 0 ||
      squeeze(value).indexOf("javascript:") >= 0 ||
      (name === "name" && kNamedElements.has(localNameOf.call(node)))
    ) {
      data.keepAttr = false;
      data.forceKeepAttr = undefined;
    }
  });
  purifier.addHook("uponSanitizeElement", (node, data) => {
    if (call.root === null && data.tagName === "body") {
      // The document's own page, whose direction and language the box takes.
      call.root = [node, documentElementOf.call(node.ownerDocument)];
    }
    if (nodeType.call(node) !== 1 || localNameOf.call(node) !== "style") return;
    const ns = namespaceOf.call(node);
    if (ns !== kHtml && ns !== kSvg) return;
    // A style sheet's text is CSS, which the library's markup checks (a `<` in a comment, a
    // string, an HTML comment around the rules) would take for markup: it is taken out while the
    // library looks at the element and put back once the library is done. Only its own text is
    // the sheet; what else is in it is never shown and goes.
    let css = "";
    for (const child of node.childNodes) if (nodeType.call(child) === 3) css += child.data;
    node.textContent = "";
    call.sheets.push([node, boundDepth(call.show(css))]);
  });

  const settings = {
    // Nodes, not text: nothing is serialised and parsed again between cleaning and showing.
    RETURN_DOM_FRAGMENT: true,
    // A leading <style> stays with the content instead of moving to a head that is dropped.
    FORCE_BODY: true,
    // Named so that a change of the library's defaults cannot let them in. A form goes too (its
    // controls stay, inert): submitted, it would load its address in place of the app.
    FORBID_TAGS: [
      "script",
      "iframe",
      "frame",
      "frameset",
      "object",
      "embed",
      "portal",
      "fencedframe",
      "meta",
      "base",
      "noscript",
      "link",
      "form",
    ],
    FORBID_ATTR: ["action", "formaction", "srcdoc", "http-equiv"],
    // The library's own test drops every id and name that the document or a form has a property
    // of (`top`, `links`, `contains`, ...), and with them the targets of the document's links.
    // The hook above drops the names that can hide a property of the document; a window's named
    // properties never hide one of its own.
    SANITIZE_DOM: false,
  };

  // Every text of `root` given back as the markup wrote it, template contents included.
  const showTexts = (root, show) => {
    const walker = createTreeWalker.call(
      root.ownerDocument,
      root,
      NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT
    );
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const type = nodeType.call(n);
      if (type === 1) {
        if (localNameOf.call(n) === "template" && n.content) showTexts(n.content, show);
      } else {
        const text = show(n.data);
        if (text !== n.data) n.data = text;
      }
    }
  };

  return (markup) => {
    const hidden = hide(markup);
    call = { show: hidden.show, root: null, sheets: [] };
    try {
      const fragment = purifier.sanitize(hidden.markup, settings);
      // Where the library cannot work it hands the input back as it is: never show that.
      if (typeof fragment !== "object" || fragment === null || nodeType.call(fragment) !== 11)
        throw new Error("the HTML sanitiser returned no document fragment");
      showTexts(fragment, hidden.show);
      for (const [sheet, css] of call.sheets) sheet.textContent = css;
      // The body's own, else the html element's: a value that is not one goes as the engine
      // drops it.
      const first = (names, valid) => {
        for (const el of call.root || [])
          for (const name of names) {
            const value = getAttribute.call(el, name);
            const taken = value === null ? null : valid(hidden.show(value));
            if (taken !== null) return taken;
          }
        return null;
      };
      return {
        fragment,
        dir: first(["dir"], direction),
        lang: first(["lang", "xml:lang"], (v) => v),
      };
    } finally {
      call = null;
    }
  };
}

module.exports = { makeCleaner, squeeze, direction };
