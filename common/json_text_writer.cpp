#include "common/json_text_writer.hpp"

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
#include "common/utf8_walk.hpp"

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

// Writes the byte c at dst, escaped if it needs to be; the end of what was written.
inline char* put_escaped(char* dst, unsigned char c) {
  const char escape = kEscapes[c];
  if (escape == 0) {
    *dst++ = static_cast<char>(c);
    return dst;
  }
  *dst++ = '\\';
  *dst++ = escape;
  if (escape == 'u') {
    *dst++ = '0';
    *dst++ = '0';
    *dst++ = kHexDigits[c >> 4];
    *dst++ = kHexDigits[c & 0xF];
  }
  return dst;
}

// The bytes of a block that are escaped, as the UTF-8 walk takes marks (utf8_walk.hpp).
struct EscapeMarks {
#if defined(__SSE2__)
  // Controls, '"' and '\\'.
  static utf8::Marks marks(__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
  }
#else
  // Controls, '"' and '\\' (a borrow runs on only from a byte that is one of them).
  static utf8::Marks marks(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t below_space = word - kOnes * 0x20;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t zero_quote = quote - kOnes;
    const std::uint64_t zero_backslash = backslash - kOnes;
    return ((below_space & ~word) | (zero_quote & ~quote) | (zero_backslash & ~backslash)) &
           0x8080808080808080ull;
  }
#endif
};

// What the escapes of a text add to its length, sixteen bytes at a time where none is escaped.
std::size_t escapes_extra(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::size_t extra = 0;
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (unsigned m = EscapeMarks::marks(v); m != 0; m &= m - 1) {
      extra += kExtraLength[p[__builtin_ctz(m)]];
    }
  }
#else
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (EscapeMarks::marks(word) == 0) continue;
    for (int k = 0; k < 8; ++k) extra += kExtraLength[p[k]];
  }
#endif
  for (; p < end; ++p) extra += kExtraLength[*p];
  return extra;
}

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
    for (unsigned char c : text) dst = put_escaped(dst, c);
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

// The walk's sink of the checked escaper: what needs no escape is copied, the rest escaped, into
// dst, which has room for 6 bytes per input byte plus 11.
struct Escaper : EscapeMarks {
  explicit Escaper(char* out) : dst(out) {}

  // Sixteen bytes are stored whole; those from the first one that needs a look are written
  // again after them.
  void plain(const unsigned char* p, std::size_t n) {
    std::memcpy(dst, p, 16);
    dst += n;
  }

  void sequence(const unsigned char* p, std::size_t n) {
    std::memcpy(dst, p, n);
    dst += n;
  }

  void ascii(unsigned char c) { dst = put_escaped(dst, c); }

  char* dst;
};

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
    Escaper escaper(buffer);
    if (!utf8::walk(p, stop, end, escaper)) {
      out.resize(start);
      return false;
    }
    char* dst = escaper.dst;
    if (p == end) *dst++ = '"';
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (p == end) return true;
  }
}

std::optional<std::string> checked_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + escapes_extra(text) + 2);
  if (!append_checked_json_string(out, text)) return std::nullopt;
  return out;
}

}  // namespace common::json
