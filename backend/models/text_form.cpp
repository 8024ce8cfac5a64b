#include "backend/models/text_form.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/number_text.hpp"

namespace models::text {

namespace number = common::number;

namespace {

// 0: copied as is; otherwise the character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// How many bytes an escape adds to the character it stands for.
constexpr std::array<std::uint8_t, 256> kExtraLength = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = kEscapes[c] == 0 ? 0 : kEscapes[c] == 'u' ? 5 : 1;
  return table;
}();

// Decodes one UTF-8 sequence of already validated text.
std::uint32_t decode(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::uint32_t cp;
  int extra;
  if (b < 0x80) {
    cp = b;
    extra = 0;
  } else if (b < 0xE0) {
    cp = b & 0x1F;
    extra = 1;
  } else if (b < 0xF0) {
    cp = b & 0x0F;
    extra = 2;
  } else {
    cp = b & 0x07;
    extra = 3;
  }
  ++i;
  for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
    cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return cp;
}

// Characters that are not printed as they are: controls, separators other than the space,
// the common format characters, private use and non-characters.
bool unprintable(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0xA0: case 0xAD: case 0x61C: case 0x6DD: case 0x70F: case 0x180E: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
    case 0x110BD: case 0xE0001:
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
  if ((c & 0xFFFE) == 0xFFFE) return true;
  if (c >= 0x1BCA0 && c <= 0x1BCA3) return true;
  if (c >= 0x1D173 && c <= 0x1D17A) return true;
  if (c >= 0xE0020 && c <= 0xE007F) return true;
  if (c >= 0xF0000) return true;
  return false;
}

void append_hex(std::string& out, std::uint32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

}  // namespace

void append_plain_double(std::string& out, double value) {
  number::append_positional(out, value, number::Whole::bare);
}

void append_float_description(std::string& out, double value) {
  number::append_positional(out, value, number::Whole::point_zero);
}

void append_json_double(std::string& out, double value) {
  number::append_json_number(out, value);
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    std::uint32_t c = decode(s, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (unprintable(c)) {
      out += "\\u{";
      append_hex(out, c);
      out += '}';
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
  // Two passes, sizing first, keep the copy loop free of reallocation checks.
  std::size_t extra = 0;
  for (unsigned char c : text) extra += kExtraLength[c];
  const std::size_t start = out.size();
  out.resize(start + text.size() + extra + 2);
  char* dst = out.data() + start;
  *dst++ = '"';
  if (extra == 0) {
    if (!text.empty()) std::memcpy(dst, text.data(), text.size());  // data() may be null
    dst += text.size();
  } else {
    for (unsigned char c : text) {
      char escape = kEscapes[c];
      if (escape == 0) {
        *dst++ = static_cast<char>(c);
        continue;
      }
      *dst++ = '\\';
      *dst++ = escape;
      if (escape == 'u') {
        constexpr char kHex[] = "0123456789abcdef";
        *dst++ = '0';
        *dst++ = '0';
        *dst++ = kHex[c >> 4];
        *dst++ = kHex[c & 0xF];
      }
    }
  }
  *dst = '"';
}

}  // namespace models::text

namespace models::text {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of `word` that needs a look of its own: non-ASCII, a control
// character, '"' or '\\'. Bits above the lowest one may be false alarms; the lowest is exact.
inline std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t below_space = word - kOnes * 0x20;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t zero_quote = quote - kOnes;
  const std::uint64_t zero_backslash = backslash - kOnes;
  return (word | (below_space & ~word) | (zero_quote & ~quote) | (zero_backslash & ~backslash)) &
         kHighBits;
}

// Length of the well-formed UTF-8 sequence that starts with the non-ASCII byte at p, or 0.
inline std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;       // overlong below U+0800
    else if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;       // overlong below U+10000
    else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return n;
}

// Escapes and checks the text from p, stopping at the first sequence that starts at or past
// `stop` (a sequence begun before it may run on to `end`); p is left there. dst has room for
// 6 bytes per input byte plus 11. The end of what was written, or nullptr at the first byte
// that is not valid UTF-8.
// How many bytes at p, 16 of them readable, can be copied as they are: plain ASCII and whole
// two-byte sequences up to the first byte that needs a closer look. 16 when all can.
inline std::size_t plain_prefix(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const auto escaped = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
  if ((escaped | high) == 0) return 16;
  // Signed bytes: continuations 0x80..0xBF are below -64, leads 0xC2..0xDF from -62 to -33.
  const auto continuation =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
  const auto lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
  // Every non-ASCII byte is a two-byte lead followed by its continuation; a lead in the last
  // byte has its continuation in the next window and ends this one.
  const unsigned cut = lead & 0x8000u;
  const bool pairs = (high & ~(continuation | lead)) == 0 && ((lead & ~cut) << 1) == continuation;
  if (pairs) {
    const std::size_t whole = cut != 0 ? 15 : 16;
    if (escaped == 0) return whole;
    return std::min(whole, static_cast<std::size_t>(__builtin_ctz(escaped)));
  }
  return static_cast<std::size_t>(__builtin_ctz(escaped | high));
#else
  for (std::size_t i = 0; i < 16; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (const std::uint64_t special = special_bytes(word); special != 0) {
      return i + static_cast<std::size_t>(__builtin_ctzll(special) / 8);
    }
  }
  return 16;
#endif
}

// Escapes and checks the text from p, stopping at the first sequence that starts at or past
// `stop` (a sequence begun before it may run on to `end`); p is left there. dst has room for
// 6 bytes per input byte plus 11. The end of what was written, or nullptr at the first byte
// that is not valid UTF-8.
char* escape_checked(const unsigned char*& p, const unsigned char* stop, const unsigned char* end,
                     char* dst) {
  constexpr char kHex[] = "0123456789abcdef";
  while (p < stop) {
    // Sixteen bytes at a time while they need nothing; they are stored whole, and the bytes
    // from the first one that needs a look are written again below.
    while (stop - p >= 16) {
      std::memcpy(dst, p, 16);
      const std::size_t plain = plain_prefix(p);
      p += plain;
      dst += plain;
      if (plain < 16) break;
    }
    if (p >= stop) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t n = sequence_length(p, end);
      if (n == 0) return nullptr;
      std::memcpy(dst, p, n);
      p += n;
      dst += n;
      continue;
    }
    const char escape = kEscapes[c];
    ++p;
    if (escape == 0) {
      *dst++ = static_cast<char>(c);
      continue;
    }
    *dst++ = '\\';
    *dst++ = escape;
    if (escape == 'u') {
      *dst++ = '0';
      *dst++ = '0';
      *dst++ = kHex[c >> 4];
      *dst++ = kHex[c & 0xF];
    }
  }
  return dst;
}

}  // namespace

bool append_checked_json_string(std::string& out, std::string_view text) {
  // Written in place block by block, without first filling the room an escape may need; the
  // room asked for stays small, so a caller's reserve covers it.
  constexpr std::size_t kBlock = 4096;
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  out.push_back('"');
  for (;;) {
    const unsigned char* stop = static_cast<std::size_t>(end - p) > kBlock ? p + kBlock : end;
    const std::size_t size = out.size();
    bool valid = true;
    out.resize_and_overwrite(size + static_cast<std::size_t>(stop - p) * 6 + 12,
                             [&](char* buffer, std::size_t) {
                               char* dst = escape_checked(p, stop, end, buffer + size);
                               if (dst == nullptr) {
                                 valid = false;
                                 return size;
                               }
                               if (p == end) *dst++ = '"';
                               return static_cast<std::size_t>(dst - buffer);
                             });
    if (!valid) {
      out.resize(start);
      return false;
    }
    if (p == end) return true;
  }
}

}  // namespace models::text
