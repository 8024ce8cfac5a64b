// Markup from the database or a local file, made safe to show in a page that can call the back
// end's file-reading commands.
#pragma once

#include <string>

#include "common/expected.hpp"
#include "ui/runtime/dom.hpp"

namespace app {

// Replaces the children of `element` with `markup`, cleaned by DOMPurify (the `purify` library
// that the loader hands the module; pinned by ui/package-lock.json). The markup is parsed in an
// inert document (nothing in it loads or runs), cleaned there, and its nodes are then moved in:
// they are never serialised again, so what was checked is exactly what is shown. The library
// keeps the elements and attributes it knows to be harmless (text, tables, lists, links, images,
// inline styles and style elements, SVG and MathML drawing) and removes everything else, among
// it at least:
// - elements that run script or embed another document: script (in any namespace), iframe,
//   frame, frameset, object, embed, portal, fencedframe, noscript;
// - meta and base, which would refresh or re-address the whole page;
// - every attribute whose name begins with "on", in any letter case;
// - every attribute whose value, without white space and control characters and lower-cased,
//   holds "javascript:" (a URL, or a list of values that an SVG animation would set);
// - form elements, whose submission would replace the app's page (their controls stay, inert),
//   and the form addresses action and formaction;
// - id and name attributes that would shadow a property of document or window;
// - a form whose named controls shadow the form's own properties (clobbering), with them.
// The error says why the markup could not be cleaned (the library missing, or failing); the
// element is then left empty, never filled with uncleaned markup.
// The element is a text reader's content box, the div in a frame of class kTextReaderClass: what
// the markup carries stays inside it (ui/sanitizer.js). Every rule of its style elements is held
// in an `@scope` of the box, so that it matches inside the box only, at every depth (a rule for
// the document's html, body or :root styles the box); a rule for a pseudo-element that is drawn
// outside its element (a select's picker) is dropped; its @keyframes and @font-face stay unless
// they take a name of the app's own sheets (font names compared as the engines do, without
// regard to case), and its other at-rules are dropped. The box contains what its markup
// positions, stacks or moves; its popovers and modal dialogs never open, and what of it is shown
// full screen leaves full screen at once. The markup in the box is as the library gave it: the
// rules are changed in the style sheets, and the box's own style is held by a rule of the page,
// in its first cascade layer.
common::Expected<void, std::string> set_sanitized_markup(const rt::val& element,
                                                         const std::string& markup);

// The class of a text reader's frame, whose one child is the content box: the readers' markup and
// the confinement's selector of the box both take it from here.
inline constexpr const char* kTextReaderClass = "text-reader";

// What both text readers show: a frame of class kTextReaderClass holding the content box, a fresh
// div whose inner markup is `markup`, sanitised; the error of set_sanitized_markup when it cannot
// be cleaned.
common::Expected<rt::El, std::string> text_reader(const std::string& markup);

}  // namespace app
