// The links of a document never load anything in the app's place. A click on a link in a box
// that names a fragment of the document itself (`#id`) scrolls to that fragment's element in the
// box, as the engine would in a page of its own; a link to any other address of the app's origin
// does nothing; a link to another origin is left to the engine (the window hands it to the
// desktop's handler). Beneath this, the window lets its page go nowhere but where it sends it,
// and where the engine tells the page of a navigation (the Navigation API), every one that would
// take the page to its own origin is cancelled.

"use strict";

const kXlink = "http://www.w3.org/1999/xlink";
const kSvg = "http://www.w3.org/2000/svg";

// Whether two URLs have the same scheme and host (with its port).
const sameOrigin = (a, b) => a.protocol === b.protocol && a.host === b.host;

// What a click on a link to `href` does in a page at `page` (a URL): { fragment } for one of
// the document itself, "own" for another address of the app's origin, "other" for the rest.
// A fragment is that of the address as the engine parses it (percent-encoded).
function linkAction(href, page) {
  // As the URL parser reads an address: C0 controls and spaces at its ends go, tabs and line
  // breaks anywhere.
  const written = String(href)
    .replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "")
    .replace(/[\t\n\r]/g, "");
  let url;
  try {
    url = new URL(written, page);
  } catch {
    return "own";
  }
  if (written.startsWith("#")) return { fragment: url.hash.slice(1) };
  return sameOrigin(url, page) ? "own" : "other";
}

// The percent-decoded form of a fragment, or null where it does not decode.
function decoded(fragment) {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return null;
  }
}

// The element of `box` that `fragment` names, as the engines find a fragment's element in a
// document: the first with that id, else the first `a` with that name, for the fragment as it is
// and then percent-decoded; the box itself for an empty fragment or "top".
function targetIn(box, fragment) {
  const find = (name) => {
    for (const el of box.querySelectorAll("[id]")) if (el.getAttribute("id") === name) return el;
    for (const el of box.querySelectorAll("a[name]"))
      if (el.getAttribute("name") === name) return el;
    return null;
  };
  if (fragment === "") return box;
  const plain = decoded(fragment);
  return (
    find(fragment) ||
    (plain !== null && find(plain)) ||
    (plain !== null && plain.toLowerCase() === "top" ? box : null)
  );
}

// The address of a link element, or null: an HTML `a` or `area` with an href, an SVG `a` with
// an href or an xlink:href.
function addressOf(el) {
  const name = el.localName;
  if (el.namespaceURI === kSvg)
    return name === "a" ? (el.getAttribute("href") ?? el.getAttributeNS(kXlink, "href")) : null;
  return name === "a" || name === "area" ? el.getAttribute("href") : null;
}

function guardLinks(win, boxes) {
  const { Element, URL: Url } = win;
  const location = win.location;
  const page = () => new Url(location.href);
  // The innermost link of the event's path, with its box, or null.
  const linkOf = (event) => {
    for (const node of event.composedPath()) {
      if (!(node instanceof Element)) continue;
      const box = boxes.holding(node);
      if (!box) return null;
      const href = addressOf(node);
      if (href !== null) return { box, href };
    }
    return null;
  };
  const onClick = (event) => {
    const link = linkOf(event);
    if (!link) return;
    const action = linkAction(link.href, page());
    if (action === "other") return;
    event.preventDefault();
    if (event.type !== "click" || typeof action !== "object") return;
    const target = targetIn(link.box, action.fragment);
    if (target) target.scrollIntoView({ block: "start" });
  };
  win.addEventListener("click", onClick, true);
  // The middle button opens a link in a new window or tab.
  win.addEventListener("auxclick", onClick, true);

  const navigation = win.navigation;
  if (navigation && typeof navigation.addEventListener === "function") {
    navigation.addEventListener("navigate", (event) => {
      if (
        !event.cancelable ||
        event.navigationType === "reload" ||
        event.navigationType === "traverse"
      )
        return;
      let url;
      try {
        url = new Url(event.destination.url);
      } catch {
        return;
      }
      if (sameOrigin(url, page())) event.preventDefault();
    });
  }
}

module.exports = { guardLinks, linkAction };
