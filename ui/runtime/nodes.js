// The page's side of rt::Nodes (ui/runtime/pure/nodes.hpp): makes the elements of a description
// in one pass. The operations are known here by name only: the module hands over its list of
// them when it sets the maker up (rt::make_nodes), each with its name and its count of operand
// words, at the index of its code, so no code or count is written down twice. The emscripten
// build puts this file at the start of the module's glue (--pre-js); the browser test ui_nodes
// loads it on its own.
//
// Where the two sides disagree the maker throws, and makes nothing: when it is set up, for an
// operation handed over that it has no step for, one handed over twice, or a step of its own
// that was not handed over; when it reads, for a word that is no operation's code and for
// operands that run past the end of the description.

// `operations`: [{ name, operands }], each at the index of its code. `doc` makes the nodes, and
// `marks` gets the mark of each marked element. Gives make(words, bytes): the description's
// operations (a Uint32Array) and the UTF-8 text that they cut their strings from (a
// Uint8Array), to the root element they make.
// biome-ignore lint/correctness/noUnusedVariables: dom.cpp's EM_JS blocks call it
function rtNodesMaker(operations, doc, marks) {
  var steps = ["open", "cls", "attr", "text", "close", "mark"];
  var code = new Map();
  var operands = [];
  operations.forEach((operation, i) => {
    if (steps.indexOf(operation.name) < 0)
      throw new Error(`rt::Nodes: the page has no step for operation ${operation.name}`);
    if (code.has(operation.name))
      throw new Error(`rt::Nodes: operation ${operation.name} is handed over twice`);
    code.set(operation.name, i);
    operands[i] = operation.operands;
  });
  steps.forEach((name) => {
    if (!code.has(name)) throw new Error(`rt::Nodes: operation ${name} is not handed over`);
  });
  var OPEN = code.get("open"),
    CLS = code.get("cls"),
    ATTR = code.get("attr");
  var TEXT = code.get("text"),
    CLOSE = code.get("close"),
    MARK = code.get("mark");
  var decoder = new TextDecoder();

  return function make(words, bytes) {
    var all = bytes.length > 0 ? decoder.decode(bytes) : "";
    var names = new Map();
    var cut = (at) => all.substring(words[at], words[at] + words[at + 1]);
    var name = (at) => {
      var s = names.get(words[at]);
      if (s === undefined) {
        s = cut(at);
        names.set(words[at], s);
      }
      return s;
    };
    var root = null,
      el = null,
      open = [];
    for (let at = 0, end = words.length; at < end; ) {
      const op = words[at];
      const count = operands[op];
      if (count === undefined)
        throw new Error(`rt::Nodes: word ${at} is ${op}, no operation's code`);
      if (at + count >= end)
        throw new Error(
          "rt::Nodes: operation " +
            operations[op].name +
            " at word " +
            at +
            " runs past the end of the description (" +
            end +
            " words)"
        );
      switch (op) {
        case OPEN: {
          const child = doc.createElement(name(at + 1));
          if (el) el.appendChild(child);
          else if (!root) root = child;
          open.push(el);
          el = child;
          break;
        }
        case CLS:
          el.className = name(at + 1);
          break;
        case ATTR:
          el.setAttribute(name(at + 1), cut(at + 3));
          break;
        case TEXT:
          el.appendChild(doc.createTextNode(cut(at + 1)));
          break;
        case CLOSE:
          el = open.pop();
          break;
        case MARK:
          marks.set(el, words[at + 1]);
          break;
      }
      at += 1 + count;
    }
    return root;
  };
}

// The marks of the elements that the module's maker makes, kept beside the page's nodes (nothing
// is added to them) for as long as the nodes live.
// biome-ignore lint/correctness/noUnusedVariables: dom.cpp's EM_JS blocks hand it on
var rtMarks = new WeakMap();

// A listener for the events of the elements under `root` (El::on_marked): calls
// dispatch(event, mark) with the mark that `marks` holds for the nearest element from the
// event's target up to `root`, and nothing when none of them has one.
// biome-ignore lint/correctness/noUnusedVariables: dom.cpp's EM_JS blocks call it
function rtMarkedListener(root, marks, dispatch) {
  return (e) => {
    for (let node = e.target; node; node = node === root ? null : node.parentNode) {
      const mark = marks.get(node);
      if (mark !== undefined) return dispatch(e, mark);
    }
  };
}
