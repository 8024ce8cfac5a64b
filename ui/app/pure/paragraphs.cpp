#include "ui/app/pure/paragraphs.hpp"

#include <cstdint>

namespace app {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; false for a malformed one.
bool next_code_point(std::string_view s, std::size_t& i, std::uint32_t& out) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
  if (len == 0 || s.size() - i < len) return false;
  std::uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 0x2) return false;
    c = (c << 6) | (t & 0x3F);
  }
  i += len;
  out = c;
  return true;
}

}  // namespace

bool is_blank_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::uint32_t c = 0;
    if (!next_code_point(line, i, c) || !is_white_space(c)) return false;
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
    start = end + 1;
  }
  return out;
}

}  // namespace app
