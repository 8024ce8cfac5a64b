// How the text readers show a document: its markup cleaned (clean.js), its styles held in its
// box (styles.js), nothing of it in the top layer (top_layer.js), its links kept in the app
// (links.js). The asset packer puts this folder into the loader's module scope as `sanitizer`
// (it defines no global), and the loader hands it to the module, which calls it once with the
// window, the sanitiser library and the content box's selector (ui/app/sanitize.cpp).
// docs/ARCHITECTURE.md ("Documents in the page") gives the design.

"use strict";

const { makeBoxes } = require("./boxes.js");
const { makeCleaner } = require("./clean.js");
const { guardLinks } = require("./links.js");
const { makeConfinement } = require("./styles.js");
const { guardTopLayer } = require("./top_layer.js");

// `show(box, markup)`, which replaces what the box shows with the cleaned markup and confines
// it, or throws (the box then left empty); the reason as a string where it cannot be built.
function makeSanitizer(win, library, boxSelector) {
  const clean = makeCleaner(win, library);
  if (typeof clean !== "function") return clean;
  const boxes = makeBoxes(win);
  const confine = makeConfinement(win, boxSelector, boxes);
  guardTopLayer(win, boxes);
  guardLinks(win, boxes);
  return (box, markup) => {
    box.textContent = "";
    box.removeAttribute("dir");
    box.removeAttribute("lang");
    const { fragment, dir, lang } = clean(markup);
    if (dir !== null) box.setAttribute("dir", dir);
    if (lang !== null) box.setAttribute("lang", lang);
    box.appendChild(fragment);
    boxes.add(box);
    confine();
  };
}

module.exports = makeSanitizer;
