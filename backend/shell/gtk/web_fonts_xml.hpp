#pragma once
// The web view's fonts (web_fonts.hpp): the fontconfig file of the web process, as XML.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk::web_fonts {

// In the web process, a lookup whose first family is `family` gets `families` instead.
struct Rule {
  std::string family;
  std::vector<std::string> families;
  bool operator==(const Rule&) const = default;
};

// The fontconfig file of the web process: it includes `base`, the configuration the app runs
// with (a path, or a name that fontconfig looks up in its configuration folder), then applies
// `rules` in the web process only.
std::string config_text(std::string_view base, std::span<const Rule> rules);

// Whether XML 1.0 can carry `text` in an element's content: valid UTF-8 without the characters
// it has no place for (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF),
// not even as character references. A font's family name may hold any of them.
bool xml_can_carry(std::string_view text);

// Whether XML can carry every name of `rule`: fontconfig would refuse the whole file otherwise.
bool can_be_written(const Rule& rule);

// Whether fontconfig loads `text`, a file that config_text made for `base`. Its include of the
// base configuration is left out of the check: that is the machine's own, which the app and its
// web process load whatever this file says (so the check reads no other file, and says nothing
// about the machine's configuration on standard error). Text that XML cannot carry, from an
// earlier version of this file, fails before fontconfig sees it.
bool loads(std::string_view text, std::string_view base);

}  // namespace shell::gtk::web_fonts
