// Markup from the database or a local file, made safe to show in a page that can call the back
// end's file-reading commands.
#pragma once

#include <string>

#include "common/expected.hpp"
#include "ui/runtime/dom.hpp"

namespace app {

// Replaces the children of `element`, a text reader's content box (the div in a frame of class
// kTextReaderClass), with `markup` as the readers show a document (ui/documents/): cleaned, its
// CSS bounded, its styles, links and direction held in the box. docs/ARCHITECTURE.md
// ("Documents in the page") gives what is kept and what goes. The error says why the markup could
// not be shown (the library missing, or failing); the element is then left empty, never filled
// with uncleaned markup.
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
