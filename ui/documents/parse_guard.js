// A document's markup is parsed with no CSS bracket in it. The engines read CSS as soon as the
// HTML parser makes the node that holds it (a style element of a parsed document, a style
// attribute even in a template), before any script can look at it, and CSS nested deep enough
// ends the web process (css_depth.js). So every bracket is swapped for a character that stands
// for it before the markup is parsed, and each text of the parsed nodes gets its brackets back
// (bounded, where it may be CSS) before the engine reads it again.
//
// `hide(markup)` swaps:
// - each bracket ( ) [ ] { } for one of the noncharacters U+FDD0-U+FDD5, which stand for nothing
//   in a document; one of U+FDD0-U+FDD6 in the markup is written as U+FDD6 (the escape) and the
//   character U+FDE0-U+FDE6 of the same place;
// - each character reference that the parser reads as a bracket (&#40; &lpar; ...) or as one of
//   the characters used here, for a numbered reference to a character of the planes 15 and 16,
//   spelt `&#X0F0000;` and on: where the parser reads references (text, attribute values) that
//   character comes out, where it does not (style elements, comments) the reference's text
//   does, and either way `show` finds the original; a character of those planes in the markup
//   is numbered too, as itself;
// - but not the brackets of a `<![CDATA[` and of the first `]]>` after it, which the parser
//   needs to find a section: a pair at a time, they cannot nest (nor can a last `<![CDATA[`
//   that no `]]>` follows: there is one).
// `show(text)` gives any text of the parsed nodes back as the markup wrote it.

"use strict";

const kBrackets = "()[]{}";
const kFirstBracket = 0xfdd0;
const kEscape = 0xfdd6;
const kFirstEscaped = 0xfde0;
const kFirstNumbered = 0xf0000;
const kNumbered = 0x110000 - kFirstNumbered;

const kNamedBrackets = {
  "&lpar;": "(",
  "&rpar;": ")",
  "&lsqb;": "[",
  "&lbrack;": "[",
  "&rsqb;": "]",
  "&rbrack;": "]",
  "&lcub;": "{",
  "&lbrace;": "{",
  "&rcub;": "}",
  "&rbrace;": "}",
};

const isSwapped = (cp) =>
  kBrackets.includes(String.fromCodePoint(cp)) ||
  (cp >= kFirstBracket && cp <= kEscape) ||
  cp >= kFirstNumbered;

function hide(markup) {
  markup = String(markup);
  const numbered = []; // [the character the parser reads, the text the markup wrote]
  const number = (character, written) => {
    if (numbered.length === kNumbered)
      throw new Error("the markup holds too many references to brackets");
    numbered.push([character, written]);
    return kFirstNumbered + numbered.length - 1;
  };
  const reference = (cp) => `&#X0${cp.toString(16).toUpperCase()};`;
  // A raw character to swap.
  const raw = (c) => {
    const cp = c.codePointAt(0);
    const k = kBrackets.indexOf(c);
    if (k >= 0) return String.fromCharCode(kFirstBracket + k);
    if (cp >= kFirstNumbered) return String.fromCodePoint(number(c, c));
    return String.fromCharCode(kEscape, kFirstEscaped + cp - kFirstBracket);
  };

  const pattern = new RegExp(
    "<!\\[CDATA\\[|\\]\\]>|&#[xX]([0-9A-Fa-f]+);?|&#([0-9]+);?|" +
      "&(?:lpar|rpar|lsqb|lbrack|rsqb|rbrack|lcub|lbrace|rcub|rbrace);|" +
      "[()[\\]{}\\ufdd0-\\ufdd6]|[\\u{f0000}-\\u{10ffff}]",
    "gu"
  );
  let out = "";
  let from = 0;
  let sectionEnd = -1; // where the `]]>` of the section that was left open stands, or -1
  let lastOpenLeft = false; // whether a `<![CDATA[` that no `]]>` follows was left as it is
  for (let m = pattern.exec(markup); m; m = pattern.exec(markup)) {
    const text = m[0];
    let swapped = null;
    if (text === "<![CDATA[") {
      if (sectionEnd < 0) {
        sectionEnd = markup.indexOf("]]>", m.index + text.length);
        if (sectionEnd >= 0 || !lastOpenLeft) {
          lastOpenLeft ||= sectionEnd < 0;
          continue;
        }
      }
      swapped = `<!${raw("[")}CDATA${raw("[")}`;
    } else if (text === "]]>") {
      if (m.index === sectionEnd) {
        sectionEnd = -1;
        continue;
      }
      swapped = `${raw("]") + raw("]")}>`;
    } else if (m[1] !== undefined || m[2] !== undefined) {
      const cp = m[1] !== undefined ? parseInt(m[1], 16) : parseInt(m[2], 10);
      if (!(cp <= 0x10ffff) || !isSwapped(cp)) continue;
      swapped = reference(number(String.fromCodePoint(cp), text));
    } else if (text.startsWith("&")) {
      swapped = reference(number(kNamedBrackets[text], text));
    } else {
      swapped = raw(text);
    }
    out += markup.slice(from, m.index) + swapped;
    from = m.index + text.length;
  }
  out += markup.slice(from);
  return { markup: out, show: (text) => show(String(text), numbered) };
}

function show(text, numbered) {
  return text.replace(
    /&#X0(F[0-9A-F]{4}|10[0-9A-F]{4});|\ufdd6([\ufde0-\ufde6])|[\ufdd0-\ufdd5]|[\u{f0000}-\u{10ffff}]/gu,
    (c, written, escaped) => {
      if (written !== undefined) {
        const k = parseInt(written, 16) - kFirstNumbered;
        return k < numbered.length ? numbered[k][1] : c;
      }
      if (escaped !== undefined)
        return String.fromCharCode(kFirstBracket + escaped.charCodeAt(0) - kFirstEscaped);
      const cp = c.codePointAt(0);
      if (cp < kFirstNumbered) return kBrackets[cp - kFirstBracket];
      const k = cp - kFirstNumbered;
      return k < numbered.length ? numbered[k][0] : c;
    }
  );
}

module.exports = { hide };
