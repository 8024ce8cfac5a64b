// Markup from the database or a local file, made safe to show in a page that can call the back
// end's file-reading commands.
#pragma once

#include <string>

#include "ui/runtime/dom.hpp"

namespace app {

// Replaces the children of `element` with `markup`, cleaned. The markup is parsed in an inert
// template (nothing in it loads or runs), cleaned there, and its nodes are then moved in: they
// are never serialised again, so what was checked is exactly what is shown. Removed:
// - elements that run script or embed another document: script (in any namespace), iframe,
//   frame, frameset, object, embed, portal, fencedframe;
// - meta and base, which would refresh or re-address the whole page;
// - every attribute whose name begins with "on", in any letter case;
// - every attribute whose value, without white space and control characters and lower-cased,
//   holds "javascript:" (a URL, or a list of values that an SVG animation would set);
// - id and name attributes that would shadow a property of document or window.
// All other markup stays as it is.
void set_sanitized_markup(const rt::val& element, const std::string& markup);

// A fresh div whose inner markup is `markup`, sanitised: the text readers' content box.
rt::El markup_box(const std::string& markup);

}  // namespace app
