#pragma once
// The web view's fonts (web_fonts.hpp): the UI's font stacks as CSS writes them.

#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk::web_fonts {

// The families of a CSS font-family value, in order: "'Segoe UI', Roboto" gives "Segoe UI" and
// "Roboto". Quotes are removed, blanks around each family trimmed.
std::vector<std::string> families_of(std::string_view css_value);

// CSS's generic families (serif, sans-serif, ...), which the web view hands to fontconfig as
// they are.
bool is_generic(std::string_view family);

// The families that the web view resolves without fontconfig (system-ui and its kin: the
// desktop's own font).
bool is_system_ui(std::string_view family);

}  // namespace shell::gtk::web_fonts
