// A bound on how deep a document's CSS nests. The engines parse blocks ({ }, ( ), [ ]) and
// functions by recursion, match nested selectors by trying each ancestor in turn, and some try a
// function's arguments more than one way: style rules nested 950 deep end WebKitGTK's web
// process (20,000 Chromium's renderer), nested 31 deep as descendants of each other it takes
// minutes to match, and Chromium takes twice as long for each level of a color-mix() (or an
// anchor() fallback) that is not valid, a second for one nested 20 deep. Every CSS text of a
// document (its style elements and every attribute value, which the engine may read as CSS) is
// walked here with CSS's own tokenizer before the engine sees it, and each block that would open
// deeper than the bounds is dropped whole, up to its own end, an empty comment in its place; the
// rest stays as it was written.
//
// The walk must find every block the engine finds, so it tokenizes as CSS Syntax Level 3 does:
// comments, strings with their escapes and the newline that ends a bad one, escapes, names,
// numbers and dimensions (so that `2url(` opens a block), and url tokens, inside which no
// bracket opens anything (up to the first `)`, also for a bad url). A closing bracket closes the
// innermost block only when it matches it, as in the engines' tokenizers.

"use strict";

// The bounds: `braces` on the { } blocks open at once (rules, grouping rules, nested rules),
// `inline` on the functions, ( ) and [ ] (selectors' and queries' parentheses among them). Real
// sheets nest their rules (with @media, @supports, @layer and nesting) below 8 and their
// functions and parentheses below 8. Twelve rules nested as descendants of each other cost
// Chromium 20 ms an element to match, and a color-mix() nested 10 deep and not valid about 2 ms
// to parse, at most 2 s for a megabyte of them.
const kBounds = Object.freeze({ braces: 12, inline: 10 });

const isNewline = (c) => c === "\n" || c === "\r" || c === "\f";
const isWhitespace = (c) => c === " " || c === "\t" || isNewline(c);
const isHexDigit = (c) => /^[0-9A-Fa-f]$/.test(c);
const isDigit = (c) => c >= "0" && c <= "9";
// NUL counts as the U+FFFD it is read as.
const isNameStart = (c) =>
  (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_" || c === "\0" || c >= "\u0080";
const isName = (c) => isNameStart(c) || isDigit(c) || c === "-";
const kCloser = { "(": ")", "[": "]", "{": "}" };

// The tokens of `text` that open or close blocks, in order: { at, end, open } for an opening
// bracket or a function (`at` is where the token starts, its name included) and { at, close }
// for a closing bracket. Everything else is passed over as the tokenizer reads it.
function* brackets(text) {
  let i = 0;
  const at = (k) => text.charAt(i + k);
  const validEscape = (k) => at(k) === "\\" && !isNewline(at(k + 1)) && i + k + 1 <= text.length;
  const startsName = (k) => {
    const c = at(k);
    if (c === "-") return isNameStart(at(k + 1)) || at(k + 1) === "-" || validEscape(k + 1);
    return isNameStart(c) || validEscape(k);
  };
  const startsNumber = (k) => {
    const c = at(k);
    if (c === "+" || c === "-") k++;
    return isDigit(at(k)) || (at(k) === "." && isDigit(at(k + 1)));
  };
  // An escape, at its backslash: up to six hex digits and one white space, or one character.
  const skipEscape = () => {
    i++;
    if (isHexDigit(at(0))) {
      for (let n = 0; n < 6 && isHexDigit(at(0)); n++) i++;
      if (at(0) === "\r" && at(1) === "\n") i += 2;
      else if (isWhitespace(at(0))) i++;
    } else if (i < text.length) {
      i += text.codePointAt(i) > 0xffff ? 2 : 1;
    }
  };
  // A name (an identifier's code points and escapes), as its text.
  const readName = () => {
    const from = i;
    for (;;) {
      if (isName(at(0))) i++;
      else if (validEscape(0)) skipEscape();
      else return text.slice(from, i);
    }
  };
  const unescapedIs = (name, word) =>
    name
      .replace(/\\([0-9A-Fa-f]{1,6}[ \t\n\r\f]?|[\s\S])/g, (_, e) =>
        isHexDigit(e[0]) ? String.fromCodePoint(Math.min(parseInt(e, 16), 0x10ffff)) : e
      )
      .toLowerCase() === word;
  // The rest of an unquoted url token, after its `(`: it ends at the first unescaped `)`.
  const skipUrl = () => {
    while (i < text.length) {
      if (at(0) === ")") {
        i++;
        return;
      }
      if (validEscape(0)) skipEscape();
      else i++;
    }
  };

  while (i < text.length) {
    const c = at(0);
    if (c === "/" && at(1) === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 2;
    } else if (c === '"' || c === "'") {
      i++;
      while (i < text.length && at(0) !== c && !isNewline(at(0))) {
        if (at(0) === "\\") {
          if (at(1) === "\r" && at(2) === "\n") i += 3;
          else if (isNewline(at(1))) i += 2;
          else skipEscape();
        } else {
          i++;
        }
      }
      if (at(0) === c) i++;
    } else if (c === "(" || c === "[" || c === "{") {
      yield { at: i, end: ++i, open: kCloser[c] };
    } else if (c === ")" || c === "]" || c === "}") {
      yield { at: i, close: c };
      i++;
    } else if (startsNumber(0)) {
      if (c === "+" || c === "-") i++;
      while (isDigit(at(0))) i++;
      if (at(0) === "." && isDigit(at(1))) for (i++; isDigit(at(0)); ) i++;
      if (
        (at(0) === "e" || at(0) === "E") &&
        (isDigit(at(1)) || ((at(1) === "+" || at(1) === "-") && isDigit(at(2))))
      )
        for (i += isDigit(at(1)) ? 1 : 2; isDigit(at(0)); ) i++;
      // A dimension's unit is a name, but never a function.
      if (startsName(0)) readName();
    } else if (startsName(0)) {
      const from = i;
      const name = readName();
      if (at(0) !== "(") continue;
      i++;
      if (unescapedIs(name, "url")) {
        let k = 0;
        while (isWhitespace(at(k))) k++;
        if (at(k) !== '"' && at(k) !== "'") {
          skipUrl();
          continue;
        }
      }
      yield { at: from, end: i, open: ")" };
    } else if (c === "\\") {
      // Not a valid escape (a backslash before a newline): a delimiter.
      i++;
    } else if (c === "#" || c === "@") {
      i++;
      if (startsName(0) || (c === "#" && (isName(at(0)) || validEscape(0)))) readName();
    } else {
      i += text.codePointAt(i) > 0xffff ? 2 : 1;
    }
  }
}

// The blocks of `text` as they open and close, in order: { at, opens: true, kind, depth, level }
// when a block opens (`kind` the bound that counts it, "braces" or "inline"; `depth` how many of
// that kind are open with it; `level` how many of any kind), and { at, opens: false, level } when
// the innermost one closes (`level` how many stay open). A closing bracket that does not match
// the innermost block closes nothing.
function* blocks(text) {
  const open = [];
  const depth = { braces: 0, inline: 0 };
  const kindOf = (closer) => (closer === "}" ? "braces" : "inline");
  for (const token of brackets(text)) {
    if (token.open) {
      const kind = kindOf(token.open);
      open.push(token.open);
      yield { at: token.at, opens: true, kind, depth: ++depth[kind], level: open.length };
    } else if (open.length && open[open.length - 1] === token.close) {
      depth[kindOf(open.pop())]--;
      yield { at: token.at, opens: false, level: open.length };
    }
  }
}

// `text` with every block that opens deeper than `bounds` allow dropped, from its opening token
// (a function with its name) to its own closing bracket, or to the end when it has none.
function boundDepth(value, bounds = kBounds) {
  const text = String(value);
  let out = "";
  let from = 0;
  let dropping = -1; // how many blocks stay open once the one being dropped closes, or -1
  for (const block of blocks(text)) {
    if (block.opens) {
      if (dropping < 0 && block.depth > bounds[block.kind]) {
        out += text.slice(from, block.at);
        dropping = block.level - 1;
      }
    } else if (block.level === dropping) {
      dropping = -1;
      from = block.at + 1;
      // What follows is read as it was after the closing bracket, not run into what came
      // before (`1\29` and `url(` would make a dimension and a block): a comment ends a token
      // and is none itself.
      if (from < text.length) out += "/**/";
    }
  }
  if (dropping >= 0) return out;
  return from === 0 ? text : out + text.slice(from);
}

// How deep `text` nests its blocks: { braces, inline }, as the bounds count them.
function depthOf(text) {
  const deepest = { braces: 0, inline: 0 };
  for (const block of blocks(String(text)))
    if (block.opens) deepest[block.kind] = Math.max(deepest[block.kind], block.depth);
  return deepest;
}

module.exports = { kBounds, boundDepth, depthOf };
