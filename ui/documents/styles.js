// The confinement of a document's styles to its box. docs/ARCHITECTURE.md ("Documents in the
// page") gives the design; in short: every rule a document's style elements keep is moved into
// one `@scope (<box>)` rule of its sheet, each top-level selector made to start at the box, and
// what a scope cannot hold is dropped; the box's own containment and place are held by one rule
// of the page, in its first cascade layer.

"use strict";

const {
  familyNames,
  sameFamily,
  scopedSelector,
  splitList,
  stylesOnlyInside,
} = require("./css_text.js");

// The rules that may stay inside a box's scope, by the name of their interface: the grouping
// rules whose rules the scope holds, and the ones that style nothing by themselves.
const kGroupingRules = [
  "CSSMediaRule",
  "CSSSupportsRule",
  "CSSContainerRule",
  "CSSLayerBlockRule",
  "CSSStartingStyleRule",
  "CSSScopeRule",
];
const kPlainRules = ["CSSLayerStatementRule", "CSSNestedDeclarations"];

// The rule that keeps the boxes' own containment, place and painting: important, and in the
// page's first cascade layer (an anonymous one, which no sheet can join), it wins over every rule
// of a document that reaches the box itself (its `:scope`, a rule for its page), whatever that
// rule's weight or layer. Its height follows its content, so that nothing of the document is cut
// off below: the reader scrolls to its end.
const boxGuard = (boxSelector) =>
  "@layer { " +
  boxSelector +
  " { display: block !important; position: static !important;" +
  " contain: layout paint !important; overflow-x: auto !important;" +
  " overflow-y: hidden !important; height: auto !important; max-height: none !important;" +
  " margin: 0 !important; float: none !important;" +
  " transform: none !important; translate: none !important; rotate: none !important;" +
  " scale: none !important; filter: none !important; outline: none !important;" +
  " box-shadow: none !important; border-image: none !important;" +
  " -webkit-box-reflect: none !important; } }";

// The confinement of the boxes of `boxes` (boxes.js) in one window: `confine()` confines the
// sheets of every box in the page, and is called again by the page's changes.
function makeConfinement(win, boxSelector, boxes) {
  const doc = win.document;
  // The engine's rule interfaces, taken once (an engine without one has none of its rules).
  const interfaces = (names) => names.map((n) => win[n]).filter((f) => typeof f === "function");
  const grouping = interfaces(kGroupingRules);
  const plain = interfaces(kPlainRules);
  const { CSSStyleRule, CSSFontFaceRule, CSSKeyframesRule, CSSNamespaceRule } = win;
  const ScopeRule = win.CSSScopeRule;
  const isA = (rule, kinds) => kinds.some((kind) => rule instanceof kind);
  const isScope = (rule) => typeof ScopeRule === "function" && rule instanceof ScopeRule;
  const done = new WeakSet();

  // The font families and animation names of the app's own sheets, read once.
  let appNames = null;
  const ownNames = () => {
    if (appNames) return appNames;
    appNames = { fonts: [], keyframes: new Set() };
    const walk = (rules) => {
      for (const r of rules) {
        if (r instanceof CSSKeyframesRule) {
          appNames.keyframes.add(r.name);
          continue;
        }
        if (r.style?.fontFamily) appNames.fonts.push(...familyNames(r.style.fontFamily));
        if (r.cssRules) walk(r.cssRules);
      }
    };
    for (const sheet of doc.styleSheets) {
      if (done.has(sheet) || (sheet.ownerNode && boxes.holding(sheet.ownerNode))) continue;
      try {
        walk(sheet.cssRules);
      } catch {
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
      if (r instanceof CSSStyleRule) {
        const before = r.selectorText;
        r.selectorText = splitList(before).map(scopedSelector).join(", ");
        if (r.selectorText === before) owner.deleteRule(i);
      } else if (isA(r, grouping) && !isScope(r)) {
        placeSelectors(r);
      }
    }
  };

  // Whether `rule`, kept inside the scope at any depth, may stay; what it holds that may not is
  // deleted on the way.
  const mayStay = (rule) => {
    if (rule instanceof CSSFontFaceRule) return !takesAppFont(rule);
    if (rule instanceof CSSKeyframesRule) return !ownNames().keyframes.has(rule.name);
    if (isA(rule, plain)) return true;
    const style = rule instanceof CSSStyleRule;
    if (style && !stylesOnlyInside(rule.selectorText)) return false;
    if (!style && !isA(rule, grouping)) return false;
    const inner = rule.cssRules || [];
    for (let i = inner.length - 1; i >= 0; i--) if (!mayStay(inner[i])) rule.deleteRule(i);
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
      if (r instanceof CSSNamespaceRule) {
        named.push(r.cssText);
      } else if (r instanceof CSSFontFaceRule || r instanceof CSSKeyframesRule) {
        if (mayStay(r)) named.push(r.cssText);
      } else {
        moved.push(r.cssText);
      }
    }
    while (sheet.cssRules.length) sheet.deleteRule(sheet.cssRules.length - 1);
    const keep = (owner, text) => {
      try {
        owner.insertRule(text, owner.cssRules.length);
      } catch {
        // A rule that cannot stand here is not kept.
      }
    };
    for (const text of named) keep(sheet, text);
    const at = sheet.insertRule(`@scope (${boxSelector}) {}`, sheet.cssRules.length);
    const scope = sheet.cssRules[at];
    if (!isScope(scope)) throw new Error("this engine cannot scope a style sheet");
    for (const text of moved) keep(scope, text);
    // What the engine made of the rules, at every depth, is checked where it now stands.
    for (let i = sheet.cssRules.length - 1; i >= 0; i--) {
      const r = sheet.cssRules[i];
      if (!(r instanceof CSSNamespaceRule) && !mayStay(r)) sheet.deleteRule(i);
    }
    if (sheet.cssRules[sheet.cssRules.length - 1] !== scope)
      throw new Error("the scope did not stay");
  };

  const confine = () => {
    boxes.each((box) => {
      if (!box.isConnected) return;
      for (const element of box.querySelectorAll("style")) {
        const sheet = element.sheet;
        if (!sheet || done.has(sheet)) continue;
        done.add(sheet);
        try {
          confineSheet(sheet);
        } catch {
          try {
            while (sheet.cssRules.length) sheet.deleteRule(0);
          } catch {
            sheet.disabled = true;
          }
        }
      }
    });
  };
  // Called before the next frame is drawn, whenever the page's tree changes: a box and its style
  // elements get their sheets as they enter the page.
  new win.MutationObserver(confine).observe(doc.documentElement, {
    childList: true,
    subtree: true,
  });

  // The guard goes first into the page's head, before every sheet of the app and of the
  // documents, so that its layer is the first one.
  const guard = doc.createElement("style");
  guard.textContent = boxGuard(boxSelector);
  doc.head.insertBefore(guard, doc.head.firstChild);
  return confine;
}

module.exports = { makeConfinement };
