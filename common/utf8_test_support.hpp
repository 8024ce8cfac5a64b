// Strict UTF-8 as its code points define it, for the tests of the code that reads it through a
// table of lead bytes (utf8_walk.hpp), and the short texts on which the two are held together.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/hex.hpp"

namespace common::testing {

// How the bytes at the start of a text read: the well-formed sequence there (length, and its
// code point), or length 0 and `bad`, the longest prefix that a well-formed sequence begins with
// (at least 1).
struct Reading {
  std::size_t length = 0;
  std::size_t bad = 0;
  char32_t code_point = 0;
};

// A lead's high bits give the length, each continuation is 10xxxxxx, and the code point must
// need that many bytes, be no surrogate and not pass U+10FFFF. `text` is not empty.
inline Reading reference_read(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = 0;
  char32_t bits = 0;
  if (lead < 0x80) return {1, 0, lead};
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    bits = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    bits = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    bits = lead & 0x07;
  } else {
    return {0, 1, 0};  // a continuation byte, or F8..FF
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t most[] = {0, 0, 0x7FF, 0xFFFF, 0x10FFFF};
  std::size_t begun = 0;  // bytes that some well-formed sequence of length n begins with
  for (std::size_t k = 1;; ++k) {
    // The code points that the first k bytes can still become, within the length's range.
    const std::size_t rest = 6 * (n - k);
    const char32_t low = std::max<char32_t>(bits << rest, least[n]);
    const char32_t high = std::min<char32_t>((bits << rest) | ((char32_t{1} << rest) - 1), most[n]);
    if (low > high || (low >= 0xD800 && high <= 0xDFFF)) break;
    begun = k;
    if (k == n) return {n, 0, bits};
    if (k == text.size()) break;
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) break;
    bits = (bits << 6) | (next & 0x3F);
  }
  return {0, std::max<std::size_t>(begun, 1), 0};
}

// Whether the whole text is strict UTF-8 by reference_read.
inline bool reference_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = reference_read(text.substr(i)).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The bytes as hexadecimal digits, for failure messages.
inline std::string hex_bytes(std::string_view text) {
  std::string out;
  append_hex(out, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  return out;
}

// Bytes at both ends of each range that the rule tells apart: controls, the space, '"' and '\\'
// with their neighbours, the rest of ASCII; the continuation ranges 80..8F, 90..9F and A0..BF;
// C0..C1, C2..DF, E0, E1..EC, ED, EE..EF, F0, F1..F3, F4 and F5..FF.
inline constexpr unsigned char kEdgeBytes[] = {0x00, 0x08, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B, 0x5C,
                                               0x5D, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                               0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                               0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// Calls f(text) with every text of one or two bytes and every text of three or four edge bytes,
// until f returns false.
template <class F>
void each_short_text(F f) {
  std::string text;
  for (int a = 0; a < 256; ++a) {
    if (!f(std::string(1, static_cast<char>(a)))) return;
    for (int b = 0; b < 256; ++b) {
      if (!f(std::string{static_cast<char>(a), static_cast<char>(b)})) return;
    }
  }
  for (unsigned char a : kEdgeBytes) {
    for (unsigned char b : kEdgeBytes) {
      for (unsigned char c : kEdgeBytes) {
        text = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        if (!f(text)) return;
        for (unsigned char d : kEdgeBytes) {
          if (!f(text + static_cast<char>(d))) return;
        }
      }
    }
  }
}

// A short text alone, and where a walk that reads sixteen bytes at a time meets it in longer
// text: after 0, 13, 14 and 15 bytes of ASCII with 16 after it, so that it starts a window,
// crosses the end of one or starts in its last byte.
inline std::array<std::string, 5> placements(std::string_view text) {
  std::array<std::string, 5> out{std::string(text)};
  const std::size_t pads[] = {0, 13, 14, 15};
  for (std::size_t k = 0; k < 4; ++k) {
    out[k + 1] = std::string(pads[k], 'x');
    out[k + 1] += text;
    out[k + 1].append(16, 'y');
  }
  return out;
}

}  // namespace common::testing
