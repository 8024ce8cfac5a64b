#pragma once
// The web view's fonts (web_fonts.hpp): the UI's font stacks looked up with the machine's
// fontconfig, as the web view looks them up, and the rules made from what they resolve to.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/shell/gtk/web_fonts_xml.hpp"

typedef struct _FcConfig FcConfig;

namespace shell::gtk::web_fonts {

// The family of the font that the web view draws a stack's text in, with `config`: the first of
// the families whose lookup gives a font of that family or of one of its strong aliases (a
// generic family's lookup takes its preferred fonts as well). None when no family of the stack
// gives a font, or the stack reaches a family that the web view resolves without fontconfig
// (system-ui).
std::optional<std::string> resolve(FcConfig* config, std::span<const std::string> families);

// The rules for the UI's stacks (their CSS font-family values) on the machine of `config`. A rule
// that needs a name that XML cannot carry (a font's family name may hold control characters) is
// left out: fontconfig would refuse the whole file.
std::vector<Rule> rules(FcConfig* config, std::span<const std::string_view> stacks);

}  // namespace shell::gtk::web_fonts
