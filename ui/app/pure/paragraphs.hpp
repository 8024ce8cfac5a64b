// Chapter and file text as paragraph markup: one <p> per line that holds more than blanks.
#pragma once

#include <string>
#include <string_view>

namespace app {

// True when every code point of `line` is Unicode white space (an empty line included).
// Bytes that are not valid UTF-8 count as visible.
bool is_blank_line(std::string_view line);

// Splits at line feeds (a carriage return stays in its line), drops blank lines and wraps each
// other line, untrimmed, as "<p>" + line + "</p>", joined without separator. The result is
// markup: it must be sanitised before it enters the page.
std::string to_paragraphs(std::string_view text);

}  // namespace app
