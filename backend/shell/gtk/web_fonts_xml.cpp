/*
 * Turns a base configuration and a list of rules into the text of a fontconfig file, and checks
 * whether such text loads. Names are escaped but not filtered as they are written, so a caller has
 * to leave out rules that can_be_written refuses before config_text gets them. The check depends
 * on config_text's exact layout: it rebuilds the opening part from the same base and compares it
 * byte for byte.
 */
#include "backend/shell/gtk/web_fonts_xml.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "common/utf8.hpp"

namespace shell::gtk::web_fonts {

namespace {

// Going byte by byte is enough for UTF-8: the five characters replaced are ASCII, which never
// occurs inside a multi-byte sequence.
void append_xml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

bool xml_can_carry(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    // The loop has no step of its own; next_code_point moves i forward.
    if (!common::next_code_point(text, i, c)) return false;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
      return false;
  }
  return true;
}

bool can_be_written(const Rule& rule) {
  return xml_can_carry(rule.family) && std::ranges::all_of(rule.families, xml_can_carry);
}

std::string config_text(std::string_view base, std::span<const Rule> rules) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Made by mirevel-app at its start, for its own web process: the configuration the app\n"
      "     runs with, then the lookups of its UI's font stacks cut short. -->\n"
      "<fontconfig>\n"
      "  <include>";
  append_xml(out, base);
  out += "</include>\n";
  for (const Rule& rule : rules) {
    // The test looks at the first family only, while assign_replace drops the whole family list.
    // As the rules follow the include, fallbacks that the base configuration appended go too.
    out +=
        "  <match target=\"pattern\">\n"
        "    <test name=\"prgname\"><string>WebKitWebProcess</string></test>\n"
        "    <test qual=\"first\" name=\"family\"><string>";
    append_xml(out, rule.family);
    out +=
        "</string></test>\n"
        "    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\">\n";
    for (const std::string& family : rule.families) {
      out += "      <string>";
      append_xml(out, family);
      out += "</string>\n";
    }
    out +=
        "    </edit>\n"
        "  </match>\n";
  }
  out += "</fontconfig>\n";
  return out;
}

bool loads(std::string_view text, std::string_view base) {
  const std::string head = config_text(base, {});
  const std::string_view tail = "</fontconfig>\n";
  const std::string_view prefix = std::string_view(head).substr(0, head.size() - tail.size());
  if (!text.starts_with(prefix) || !xml_can_carry(text)) return false;
  std::string own(text);
  const std::size_t include = own.find("  <include>");
  // The prefix check above guarantees that the include line is there; the + 1 takes its line feed
  // as well.
  own.erase(include, own.find('\n', include) + 1 - include);
  FcConfig* config = FcConfigCreate();
  if (!config) return false;
  const FcBool ok = FcConfigParseAndLoadFromMemory(
      config, reinterpret_cast<const FcChar8*>(own.c_str()), FcFalse);
  FcConfigDestroy(config);
  return ok == FcTrue;
}

}  // namespace shell::gtk::web_fonts
