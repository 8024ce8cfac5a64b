/*
 * Splits a CSS font-family value into names in one pass from left to right, and tells special
 * families from ordinary ones by comparing whole names with fixed lists, whatever their case.
 */
#include "backend/shell/gtk/web_fonts_css.hpp"

#include <initializer_list>

#include "common/text.hpp"

namespace shell::gtk::web_fonts {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool one_of(std::string_view family, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (common::equals_ignoring_case(family, n)) return true;
  return false;
}

}  // namespace

bool is_generic(std::string_view family) {
  return one_of(family, {"serif", "sans-serif", "monospace", "cursive", "fantasy", "math"});
}

bool is_system_ui(std::string_view family) {
  return one_of(family, {"system-ui", "ui-sans-serif", "-webkit-system-font", "-webkit-system-ui",
                         "system-font"});
}

std::vector<std::string> families_of(std::string_view css) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < css.size()) {
    while (i < css.size() && is_blank(css[i])) ++i;
    std::string family;
    if (i < css.size() && (css[i] == '\'' || css[i] == '"')) {
      // Commas and blanks inside the quotes belong to the name; text between the closing quote and
      // the next comma is dropped.
      const char quote = css[i++];
      while (i < css.size() && css[i] != quote) family += css[i++];
      while (i < css.size() && css[i] != ',') ++i;
    } else {
      // Unquoted words name one family, joined by single spaces.
      bool blank = false;
      for (; i < css.size() && css[i] != ','; ++i) {
        // A blank is only noted here and written before the next character, so "Open   Sans "
        // gives "Open Sans".
        if (is_blank(css[i])) {
          blank = true;
        } else {
          if (blank && !family.empty()) family += ' ';
          blank = false;
          family += css[i];
        }
      }
    }
    // Without this step the outer loop would stay at the same comma forever.
    if (i < css.size()) ++i;  // the comma
    // An entry of blanks alone, or of empty quotes, adds no family.
    if (!family.empty()) out.push_back(std::move(family));
  }
  return out;
}

}  // namespace shell::gtk::web_fonts
