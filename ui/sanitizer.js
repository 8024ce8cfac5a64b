// The text readers' HTML sanitiser, and the confinement of a document's styles to its box.
//
// The asset packer puts this file into the loader's module scope as `sanitizer` (wrapped like
// the sanitiser library, so it defines no global), and the loader hands it to the module, which
// calls it once with the window, the library and the content box's selector
// (ui/app/sanitize.cpp). Node loads the same file for the unit table of its pure parts
// (sanitizer_test.js), which are the properties of the export.
//
// A document's style elements would otherwise style the whole page: hide the app's buttons,
// recolour its title, cover it. Every rule that a document keeps ends up inside one
// `@scope (<box>) { … }` rule of its sheet, so the engine itself lets it match elements of the
// box only, whatever its selector says: nested rules, `&` inside `:is()`, `:not()` or `:has()`,
// nested grouping rules and nested `@scope` included. Each top-level selector is also made to
// start at the box (`:where(:scope) `, which adds no specificity, so the document's rules weigh
// against the app's as before), and one that starts at the page (html, body or :root) starts at
// the box itself, so that a document's rules for its page style its box. That rewrite gives the
// rules their meaning; the scope alone keeps them in.
// What a scope cannot hold is named, not matched: @font-face and @keyframes stay at the top of
// the sheet unless they take a name of the app's own sheets, compared as the engines compare
// them, and so do @namespace prefixes, which only the sheet's own selectors read; every other
// rule that names something for the whole page (@property, @counter-style, @import, @page, …)
// goes. A rule styling a pseudo-element that is not drawn inside its element
// goes too: a select's picker, for one, is shown in the top layer, above everything.
// The sheet is changed through the CSS object model, which never writes back to the markup: the
// style element and its text stay as they are. A sheet that cannot be confined keeps no rule.
//
// Where the document's own markup positions, stacks or moves something (its style attributes),
// the box keeps it in: a rule of the page's own, in its first cascade layer, holds the box's
// containment, place and painting, and wins over every rule of a document.
// The top layer is outside every box: a document's popover or modal dialog never opens, and an
// element of a box that is shown full screen leaves it at once.

"use strict";

// ---- Pure parts ----

// Blank and control characters, which URL parsers drop or trim: gone before a scheme test.
function isBlank(c) {
  return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c === 0x1680 || c === 0x180e ||
         (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) ||
         (c >= 0x205f && c <= 0x206f) || c === 0x3000 || c === 0xfeff;
}

// `value` without blanks and control characters, lower-cased: stricter than a URL parser, which
// drops tabs and line feeds anywhere and blanks at the ends only.
function squeeze(value) {
  let out = "";
  for (let i = 0; i < value.length; i++)
    if (!isBlank(value.charCodeAt(i))) out += value.charAt(i);
  return out.toLowerCase();
}

// Calls `visit(c, i)` for each character of `text` that stands outside its strings and is not
// escaped (an escape and the character it escapes are passed over); `visit` may return how many
// more characters to pass over. Whether every string of `text` is closed.
function eachUnquoted(text, visit) {
  let quote = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      i++;
      continue;
    }
    if (quote) {
      if (c === quote) quote = "";
      continue;
    }
    if (c === '"' || c === "'") {
      quote = c;
      continue;
    }
    i += visit(c, i) || 0;
  }
  return quote === "";
}

// The items of a comma-separated list (a selector list), split at the commas that stand outside
// brackets, parentheses and strings; an escaped character never splits or opens anything.
function splitList(text) {
  const out = [];
  let depth = 0;
  let from = 0;
  eachUnquoted(text, (c, i) => {
    if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (depth === 0 && c === ",") {
      out.push(text.slice(from, i));
      from = i + 1;
    }
  });
  out.push(text.slice(from));
  return out;
}

// One selector of a document's list, made to start at its box: the compounds it starts with that
// name the page (html, body, :root, each before a descendant or child combinator) stand for the
// box itself, and the rest matches inside it.
const kBox = ":where(:scope)";
const kPageStart = /^(?:html|body|:root)+(?=$|[\s>])/i;
function scopedSelector(selector) {
  let rest = selector.trim();
  let child = false;
  for (let m = kPageStart.exec(rest); m; m = kPageStart.exec(rest)) {
    rest = rest.slice(m[0].length).trim();
    if (rest === "") return kBox;
    child = rest[0] === ">";
    if (child) rest = rest.slice(1).trim();
  }
  return kBox + (child ? " > " : " ") + rest;
}

// The family names of a font-family value as an engine serialises it: strings (their escapes
// undone) and runs of identifiers (joined by one space), separated by commas. Generic families
// come out as names too.
function familyNames(value) {
  const text = String(value || "");
  const names = [];
  let words = [];
  let word = "";
  let quoted = null;
  const endWord = () => {
    if (word) words.push(word);
    word = "";
  };
  const endName = () => {
    endWord();
    if (quoted !== null) names.push(quoted);
    else if (words.length) names.push(words.join(" "));
    words = [];
    quoted = null;
  };
  // An escape at `i` (the backslash): up to six hex digits and one blank, or one character.
  const unescape = (i) => {
    let j = i + 1;
    let hex = "";
    while (j < text.length && hex.length < 6 && /[0-9a-fA-F]/.test(text[j])) hex += text[j++];
    if (hex) {
      if (j < text.length && /\s/.test(text[j])) j++;
      const cp = parseInt(hex, 16);
      const ok = cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
      return [ok ? String.fromCodePoint(cp) : "\ufffd", j];
    }
    if (j >= text.length) return ["\ufffd", j];
    const cp = text.codePointAt(j);
    return [String.fromCodePoint(cp), j + (cp > 0xffff ? 2 : 1)];
  };
  for (let i = 0; i < text.length;) {
    const c = text[i];
    if (c === '"' || c === "'") {
      endWord();
      let s = "";
      let j = i + 1;
      while (j < text.length && text[j] !== c) {
        if (text[j] === "\\") {
          if (text[j + 1] === "\n") {
            j += 2;
            continue;
          }
          const [ch, next] = unescape(j);
          s += ch;
          j = next;
        } else {
          s += text[j++];
        }
      }
      quoted = (quoted ?? "") + s;
      i = j + 1;
    } else if (c === ",") {
      endName();
      i++;
    } else if (/\s/.test(c)) {
      endWord();
      i++;
    } else if (c === "\\") {
      const [ch, next] = unescape(i);
      word += ch;
      i = next;
    } else {
      const cp = text.codePointAt(i);
      word += String.fromCodePoint(cp);
      i += cp > 0xffff ? 2 : 1;
    }
  }
  endName();
  return names.filter((n) => n !== "");
}

// Whether two family names are one to an engine. Engines compare them without regard to case:
// WebKit in ASCII, Chromium by Unicode's simple case folding (so "ſ" is an "s" and "K", the
// Kelvin sign, a "k"). A pattern with the `i` and `u` flags compares exactly so, code point by
// code point, and holds every pair that either engine holds equal.
function sameFamily(a, b) {
  if (a === b) return true;
  if (a.length === 0 || b.length === 0) return false;
  const literal = a.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");
  return new RegExp("^(?:" + literal + ")$", "iu").test(b);
}

// The pseudo-elements that a selector names (lower-cased, without colons or arguments), or null
// when it cannot be read. Legacy single-colon forms count too.
const kLegacyPseudoElements = ["before", "after", "first-line", "first-letter"];
function pseudoElements(selector) {
  const out = [];
  let readable = true;
  const closed = eachUnquoted(selector, (c, i) => {
    if (c !== ":" || !readable) return 0;
    const double = selector[i + 1] === ":";
    const m = /^-?[A-Za-z_][\w-]*/.exec(selector.slice(i + (double ? 2 : 1)));
    if (!m) {
      readable = false;
      return 0;
    }
    const name = m[0].toLowerCase();
    if (double || kLegacyPseudoElements.includes(name)) out.push(name);
    return (double ? 1 : 0) + m[0].length;
  });
  return closed && readable ? out : null;
}

// The pseudo-elements drawn inside their own element, and so inside the box: the only ones a
// document may style.
const kInlinePseudoElements = new Set([
  "before", "after", "marker", "first-line", "first-letter", "placeholder", "selection",
  "file-selector-button", "target-text", "spelling-error", "grammar-error", "highlight",
]);
function stylesOnlyInside(selector) {
  const named = pseudoElements(selector);
  return named !== null && named.every((n) => kInlinePseudoElements.has(n));
}

// ---- In the page ----

// The rules that may stay inside a box's scope, by the name of their interface: the grouping
// rules whose rules the scope holds, and the ones that style nothing by themselves.
const kGroupingRules = ["CSSMediaRule", "CSSSupportsRule", "CSSContainerRule",
                        "CSSLayerBlockRule", "CSSStartingStyleRule", "CSSScopeRule"];
const kPlainRules = ["CSSLayerStatementRule", "CSSNestedDeclarations"];

// The rule that keeps the boxes' own containment, place and painting: important, and in the
// page's first cascade layer (an anonymous one, which no sheet can join), it wins over every rule
// of a document that reaches the box itself (its `:scope`, a rule for its page), whatever that
// rule's weight or layer.
const boxGuard = (boxSelector) =>
  "@layer { " + boxSelector + " { display: block !important; position: static !important;" +
  " contain: layout paint !important; overflow-x: auto !important;" +
  " overflow-y: hidden !important; margin: 0 !important; float: none !important;" +
  " transform: none !important; translate: none !important; rotate: none !important;" +
  " scale: none !important; filter: none !important; outline: none !important;" +
  " box-shadow: none !important; border-image: none !important;" +
  " -webkit-box-reflect: none !important; } }";

// The confinement of the content boxes of one window: `confine(box)` guards a box and watches it
// from then on.
function makeConfinement(win, boxSelector) {
  const doc = win.document;
  const isA = (rule, names) =>
    names.some((n) => typeof win[n] === "function" && rule instanceof win[n]);
  let boxes = [];
  const done = new WeakSet();
  const inBox = (node) =>
    node instanceof win.Node && boxes.some((ref) => {
      const b = ref.deref();
      return b && b.contains(node);
    });

  // The font families and animation names of the app's own sheets, read once.
  let appNames = null;
  const ownNames = () => {
    if (appNames) return appNames;
    appNames = { fonts: [], keyframes: new Set() };
    const walk = (rules) => {
      for (const r of rules) {
        if (r instanceof win.CSSKeyframesRule) {
          appNames.keyframes.add(r.name);
          continue;
        }
        if (r.style && r.style.fontFamily) appNames.fonts.push(...familyNames(r.style.fontFamily));
        if (r.cssRules) walk(r.cssRules);
      }
    };
    for (const sheet of doc.styleSheets) {
      if (done.has(sheet) || (sheet.ownerNode && inBox(sheet.ownerNode))) continue;
      try {
        walk(sheet.cssRules);
      } catch (e) {
        // A sheet of another origin cannot be read; the app has none.
      }
    }
    return appNames;
  };
  const takesAppFont = (rule) => {
    const named = familyNames(rule.style.getPropertyValue("font-family"));
    return named.length !== 1 || ownNames().fonts.some((f) => sameFamily(f, named[0]));
  };

  // Gives each top-level selector of `owner` (a sheet or a grouping rule) its place in the box,
  // down through grouping rules; nested style rules are relative to theirs and keep their own.
  const placeSelectors = (owner) => {
    for (let i = owner.cssRules.length - 1; i >= 0; i--) {
      const r = owner.cssRules[i];
      if (r instanceof win.CSSStyleRule) {
        const before = r.selectorText;
        r.selectorText = splitList(before).map(scopedSelector).join(", ");
        if (r.selectorText === before) owner.deleteRule(i);
      } else if (isA(r, kGroupingRules) && !isA(r, ["CSSScopeRule"])) {
        placeSelectors(r);
      }
    }
  };

  // Whether `rule`, kept inside the scope at any depth, may stay; what it holds that may not is
  // deleted on the way.
  const mayStay = (rule) => {
    if (rule instanceof win.CSSFontFaceRule) return !takesAppFont(rule);
    if (rule instanceof win.CSSKeyframesRule) return !ownNames().keyframes.has(rule.name);
    if (isA(rule, kPlainRules)) return true;
    const style = rule instanceof win.CSSStyleRule;
    if (style && !stylesOnlyInside(rule.selectorText)) return false;
    if (!style && !isA(rule, kGroupingRules)) return false;
    const inner = rule.cssRules || [];
    for (let i = inner.length - 1; i >= 0; i--)
      if (!mayStay(inner[i])) rule.deleteRule(i);
    return true;
  };

  const confineSheet = (sheet) => {
    placeSelectors(sheet);
    // The document's namespace prefixes (which only its own selectors read), fonts and
    // animations stay at the top, the rest moves into the scope, each in its order. Everything is
    // taken out first (from the end, so that an @namespace rule goes once no other rule needs it).
    const named = [];
    const moved = [];
    for (const r of sheet.cssRules) {
      if (r instanceof win.CSSNamespaceRule) {
        named.push(r.cssText);
      } else if (r instanceof win.CSSFontFaceRule || r instanceof win.CSSKeyframesRule) {
        if (mayStay(r)) named.push(r.cssText);
      } else {
        moved.push(r.cssText);
      }
    }
    while (sheet.cssRules.length) sheet.deleteRule(sheet.cssRules.length - 1);
    const keep = (owner, text) => {
      try {
        owner.insertRule(text, owner.cssRules.length);
      } catch (e) {
        // A rule that cannot stand here is not kept.
      }
    };
    for (const text of named) keep(sheet, text);
    const at = sheet.insertRule("@scope (" + boxSelector + ") {}", sheet.cssRules.length);
    const scope = sheet.cssRules[at];
    if (!isA(scope, ["CSSScopeRule"])) throw new Error("this engine cannot scope a style sheet");
    for (const text of moved) keep(scope, text);
    // What the engine made of the rules, at every depth, is checked where it now stands.
    for (let i = sheet.cssRules.length - 1; i >= 0; i--) {
      const r = sheet.cssRules[i];
      if (!(r instanceof win.CSSNamespaceRule) && !mayStay(r)) sheet.deleteRule(i);
    }
    if (sheet.cssRules[sheet.cssRules.length - 1] !== scope)
      throw new Error("the scope did not stay");
  };

  const confineAll = () => {
    boxes = boxes.filter((ref) => {
      const box = ref.deref();
      if (!box) return false;
      if (!box.isConnected) return true;
      for (const element of box.querySelectorAll("style")) {
        const sheet = element.sheet;
        if (!sheet || done.has(sheet)) continue;
        done.add(sheet);
        try {
          confineSheet(sheet);
        } catch (e) {
          try {
            while (sheet.cssRules.length) sheet.deleteRule(0);
          } catch (e2) {
            sheet.disabled = true;
          }
        }
      }
      return true;
    });
  };
  // Called before the next frame is drawn, whenever the page's tree changes: a box and its style
  // elements get their sheets as they enter the page.
  new win.MutationObserver(confineAll).observe(doc.documentElement,
                                               { childList: true, subtree: true });

  // Popovers and dialogs (whatever opens them: a button's target or command, a hover, the
  // library's calls) announce that they open, and stay closed when told so.
  win.addEventListener("beforetoggle", (e) => {
    if (e.newState === "open" && inBox(e.target)) e.preventDefault();
  }, true);
  win.addEventListener("command", (e) => {
    if (inBox(e.target) && /^(show-modal|show-popover|toggle-popover)$/.test(String(e.command)))
      e.preventDefault();
  }, true);
  // Full screen is told only once shown (a video's own controls can ask for it): it is left at
  // once.
  const leaveFullScreen = () => {
    const shown = doc.fullscreenElement || doc.webkitFullscreenElement;
    if (!shown || !inBox(shown)) return;
    if (doc.exitFullscreen) doc.exitFullscreen().catch(() => {});
    else if (doc.webkitExitFullscreen) doc.webkitExitFullscreen();
  };
  doc.addEventListener("fullscreenchange", leaveFullScreen, true);
  doc.addEventListener("webkitfullscreenchange", leaveFullScreen, true);

  // The guard goes first into the page's head, before every sheet of the app and of the
  // documents, so that its layer is the first one.
  const guard = doc.createElement("style");
  guard.textContent = boxGuard(boxSelector);
  doc.head.insertBefore(guard, doc.head.firstChild);

  // Each box is watched once, however many documents it shows.
  const watched = new WeakSet();
  return (box) => {
    if (!watched.has(box)) {
      watched.add(box);
      boxes.push(new win.WeakRef(box));
    }
    confineAll();
  };
}

// Builds the cleaning function of `win` from `library` (DOMPurify's factory): an instance of its
// own for this window, so that its hook and settings are ours alone. `clean(markup)` gives the
// cleaned nodes as a document fragment, and `clean.confine(box)` confines the box whose selector
// is `boxSelector`. Gives the reason as a string instead when it cannot be built.
function makeSanitizer(win, library, boxSelector) {
  if (typeof library !== "function") return "the HTML sanitiser is not loaded";
  let purifier;
  try {
    purifier = library(win);
  } catch (e) {
    return String(e);
  }
  if (!purifier || !purifier.isSupported)
    return "the HTML sanitiser does not work in this web view";
  // Beyond the library's own lists: no "on…" attribute whatever the lists say, no javascript:
  // anywhere in a value (SVG animation value lists are not URLs to the library), and no id or
  // name that a window property would answer to (the library checks document and forms only).
  purifier.addHook("uponSanitizeAttribute", (node, data) => {
    const name = String(data.attrName).toLowerCase();
    const value = String(data.attrValue);
    if (name.indexOf("on") === 0 || squeeze(value).indexOf("javascript:") >= 0 ||
        ((name === "id" || name === "name") && (value in win.document || value in win))) {
      data.keepAttr = false;
      data.forceKeepAttr = undefined;
    }
  });
  const settings = {
    // Nodes, not text: nothing is serialised and parsed again between cleaning and showing.
    RETURN_DOM_FRAGMENT: true,
    // A leading <style> stays with the content instead of moving to a head that is dropped.
    FORCE_BODY: true,
    // Named so that a change of the library's defaults cannot let them in. A form goes too (its
    // controls stay, inert): submitted, it would load its address in place of the app.
    FORBID_TAGS: ["script", "iframe", "frame", "frameset", "object", "embed", "portal",
                  "fencedframe", "meta", "base", "noscript", "link", "form"],
    FORBID_ATTR: ["action", "formaction", "srcdoc", "http-equiv"],
  };
  const nodeType = Object.getOwnPropertyDescriptor(win.Node.prototype, "nodeType").get;
  const clean = (markup) => {
    const fragment = purifier.sanitize(markup, settings);
    // Where the library cannot work it hands the input back as it is: never show that.
    if (typeof fragment !== "object" || fragment === null || nodeType.call(fragment) !== 11)
      throw new Error("the HTML sanitiser returned no document fragment");
    return fragment;
  };
  clean.confine = makeConfinement(win, boxSelector);
  return clean;
}

module.exports = makeSanitizer;
Object.assign(makeSanitizer, {
  squeeze, splitList, scopedSelector, familyNames, sameFamily, pseudoElements, stylesOnlyInside,
});
