/*
 * Builds the pieces of a reader's error text. append_quoted() takes the text one code point at a
 * time, tries the short escapes first, then asks unprintable() whether append_hex() must spell the
 * character, and otherwise copies its bytes.
 */
#include "common/read_errors.hpp"

#include <cstdint>
#include <cstdio>

#include "common/number_text.hpp"
#include "common/utf8.hpp"

namespace common {

namespace {

// Characters that are not printed as they are: controls, separators other than the space,
// the common format characters, private use and non-characters.
bool unprintable(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0xA0:
    case 0xAD:
    case 0x61C:
    case 0x6DD:
    case 0x70F:
    case 0x180E:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case 0x110BD:
    case 0xE0001:
      return true;
    default:
      break;
  }
  if (c >= 0x600 && c <= 0x605) return true;
  if (c >= 0x2000 && c <= 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0xD800 && c <= 0xF8FF) return true;  // surrogates and private use
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;
  if (c >= 0xFFF9 && c <= 0xFFFB) return true;
  // The last two code points of each plane: 0x1FFFE and 0x1FFFF both leave 0xFFFE under the mask.
  if ((c & 0xFFFE) == 0xFFFE) return true;
  if (c >= 0x1BCA0 && c <= 0x1BCA3) return true;
  if (c >= 0x1D173 && c <= 0x1D17A) return true;
  if (c >= 0xE0020 && c <= 0xE007F) return true;
  if (c >= 0xF0000) return true;
  return false;
}

void append_hex(std::string& out, std::uint32_t v) {
  // Eight digits at most and the closing NUL fit; there is no padding, so 0x1B gives "1b".
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(v));
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    char32_t c = 0;
    // The readers hand over only UTF-8; a byte that starts no sequence is kept as it is.
    if (!next_code_point(s, i, c)) {
      // Steps over one byte, so the loop moves on even when nothing was decoded.
      out += s[i++];
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (unprintable(c)) {
      out += "\\u{";
      append_hex(out, c);
      out += '}';
    } else {
      // The decoder has moved i past the sequence, so this copies its original bytes, two for
      // U+00E9.
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

void append_float_description(std::string& out, double value) {
  // With ".0" a whole double cannot be taken for an integer in the message: 12.0, not 12.
  number::append_positional(out, value, number::Whole::point_zero);
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

}  // namespace common
