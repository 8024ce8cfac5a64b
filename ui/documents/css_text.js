// Small readers of CSS text that the confinement of a document's styles needs (styles.js): the
// items of a selector list, a selector's place in its box, the pseudo-elements a selector names,
// and font family names as the engines read and compare them. Pure, with a unit table beside
// them (css_text_test.js).

"use strict";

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
  const readEscape = (i) => {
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
  for (let i = 0; i < text.length; ) {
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
          const [ch, next] = readEscape(j);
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
      const [ch, next] = readEscape(i);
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
  return new RegExp(`^(?:${literal})$`, "iu").test(b);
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
  "before",
  "after",
  "marker",
  "first-line",
  "first-letter",
  "placeholder",
  "selection",
  "file-selector-button",
  "target-text",
  "spelling-error",
  "grammar-error",
  "highlight",
]);
function stylesOnlyInside(selector) {
  const named = pseudoElements(selector);
  return named === null ? false : named.every((n) => kInlinePseudoElements.has(n));
}

module.exports = {
  splitList,
  scopedSelector,
  familyNames,
  sameFamily,
  pseudoElements,
  stylesOnlyInside,
};
