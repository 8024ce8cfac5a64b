/*
 * Walks the text line by line and copies each visible line, unescaped, into one growing string;
 * is_blank_line decides which lines are dropped.
 */
#include "ui/app/pure/paragraphs.hpp"

#include "common/utf8.hpp"

namespace app {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    char32_t c = 0;
    // A failed decode ends the scan as not blank, so a line with broken bytes is kept.
    if (!common::next_code_point(line, i, c) || !is_white_space(c)) return false;
  }
  return true;
}

std::string to_paragraphs(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!is_blank_line(line)) {
      out += "<p>";
      out += line;
      out += "</p>";
    }
    // Steps over the line feed. After the last line this is size + 1, which ends the loop; empty
    // text makes one pass and yields an empty string.
    start = end + 1;
  }
  return out;
}

}  // namespace app
