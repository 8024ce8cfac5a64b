// The content boxes of one window: the divs that hold the documents the readers show. The
// confinement of their styles, the guard of the top layer and the handling of their links all
// ask whether a node is inside one.

"use strict";

function makeBoxes(win) {
  const Node = win.Node;
  const Ref = win.WeakRef;
  let refs = [];
  const watched = new WeakSet();
  return {
    // Adds `box` (once, however many documents it shows); whether it was new.
    add(box) {
      if (watched.has(box)) return false;
      watched.add(box);
      refs.push(new Ref(box));
      return true;
    },
    // Calls `visit(box)` for every box still in memory, in the page or not.
    each(visit) {
      refs = refs.filter((ref) => {
        const box = ref.deref();
        if (box) visit(box);
        return Boolean(box);
      });
    },
    // The box that holds `node` (itself a box, or inside one), or null.
    holding(node) {
      if (!(node instanceof Node)) return null;
      for (const ref of refs) {
        const box = ref.deref();
        if (box?.contains(node)) return box;
      }
      return null;
    },
  };
}

module.exports = { makeBoxes };
