#include "common/json_text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "common/hex.hpp"
#include "common/number_text.hpp"

namespace common::json {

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

}  // namespace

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
        *dst++ = '0';
        *dst++ = '0';
        *dst++ = kHexDigits[c >> 4];
        *dst++ = kHexDigits[c & 0xF];
      }
    }
  }
  *dst = '"';
}

void JsonTextWriter::open(char bracket) {
  *out_ += bracket;
  ++depth_;
  first_ = true;
}

void JsonTextWriter::close(char bracket) {
  --depth_;
  if (!first_) newline();  // a non-empty container closes on a line of its own
  *out_ += bracket;
  first_ = false;
}

void JsonTextWriter::key(std::string_view name) {
  element();
  string(name);
  *out_ += layout_ == Layout::indented ? ": " : ":";
}

void JsonTextWriter::element() {
  if (!first_) *out_ += ',';
  newline();
  first_ = false;
}

void JsonTextWriter::string(std::string_view text) {
  if (append_checked_json_string(*out_, text)) return;
  if (not_utf8_ == NotUtf8::fail) {
    failed_ = true;
    return;
  }
  *out_ += dump_compact(nlohmann::json(std::string(text)));
}

void JsonTextWriter::integer(std::int64_t value) {
  common::number::append_int(*out_, value);
}

void JsonTextWriter::unsigned_integer(std::uint64_t value) {
  common::number::append_int(*out_, value);
}

void JsonTextWriter::number(double finite_value) {
  common::number::append_json_number(*out_, finite_value);
}

void JsonTextWriter::newline() {
  if (layout_ != Layout::indented) return;
  *out_ += '\n';
  out_->append(static_cast<std::size_t>(depth_) * 2, ' ');
}

namespace {

#if !defined(__SSE2__)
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
#endif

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
    if (c == 0xE0)
      lo = 0xA0;  // overlong below U+0800
    else if (c == 0xED)
      hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0)
      lo = 0x90;  // overlong below U+10000
    else if (c == 0xF4)
      hi = 0x8F;  // above U+10FFFF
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
  const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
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
      *dst++ = kHexDigits[c >> 4];
      *dst++ = kHexDigits[c & 0xF];
    }
  }
  return dst;
}

}  // namespace

bool append_checked_json_string(std::string& out, std::string_view text) {
  // Escaped block by block into a buffer of the size one block can need, then appended: no
  // zero-filled room in the string, and the room asked of it stays what the text takes.
  constexpr std::size_t kBlock = 2048;
  char buffer[kBlock * 6 + 12];
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  out.push_back('"');
  for (;;) {
    const unsigned char* stop = static_cast<std::size_t>(end - p) > kBlock ? p + kBlock : end;
    char* dst = escape_checked(p, stop, end, buffer);
    if (dst == nullptr) {
      out.resize(start);
      return false;
    }
    if (p == end) *dst++ = '"';
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (p == end) return true;
  }
}

}  // namespace common::json
