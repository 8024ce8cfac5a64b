// Strict UTF-8 as one table of lead bytes, and the one walk over text that reads it: sixteen
// bytes at a time while they are ASCII or two-byte sequences, one sequence at a time through the
// table elsewhere. The UTF-8 checks (utf8.cpp) and the JSON text writer's checked escaper walk
// text through it; a sink says which ASCII bytes it wants to see one by one and takes the rest.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::utf8 {

// What a byte starts: the length of its sequence (1 for ASCII; 0 for none: a continuation byte,
// C0 and C1, which could only start overlong forms, and F5..FF) and the range of the byte after
// it, narrower after E0 and F0 (overlong forms), ED (surrogates) and F4 (above U+10FFFF). Four
// bytes wide, so that a lead's entry is one load.
struct alignas(4) Lead {
  std::uint8_t length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

inline constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> table{};
  for (int c = 0; c < 0x80; ++c) table[c] = {1, 0, 0};
  for (int c = 0xC2; c <= 0xDF; ++c) table[c] = {2, 0x80, 0xBF};
  for (int c = 0xE0; c <= 0xEF; ++c) table[c] = {3, 0x80, 0xBF};
  for (int c = 0xF0; c <= 0xF4; ++c) table[c] = {4, 0x80, 0xBF};
  table[0xE0].second_min = 0xA0;  // below U+0800
  table[0xED].second_max = 0x9F;  // U+D800..U+DFFF
  table[0xF0].second_min = 0x90;  // below U+10000
  table[0xF4].second_max = 0x8F;  // above U+10FFFF
  return table;
}();

// Length of the well-formed sequence at p (before end), or 0 with `bad` set to the length of the
// maximal prefix of a sequence that cannot be completed (at least 1).
inline std::size_t sequence_length(const unsigned char* p, const unsigned char* end,
                                   std::size_t& bad) {
  const Lead lead = kLeads[p[0]];
  const std::size_t n = lead.length;
  const auto room = static_cast<std::size_t>(end - p);
  std::size_t k = 1;
  if (n > 1 && room > 1 && p[1] >= lead.second_min && p[1] <= lead.second_max) {
    for (k = 2; k < n && k < room && (p[k] & 0xC0) == 0x80; ++k) {
    }
  }
  if (k == n) return n;
  bad = k;
  return 0;
}

#if defined(__SSE2__)
// Sixteen bytes, and a sink's marks on them: bit i for byte i, as _mm_movemask_epi8 gives them.
using Block = __m128i;
using Marks = unsigned;
#else
// Eight bytes read in memory order (little-endian), and a sink's marks on them: the high bit of
// each marked byte. Bits above the lowest one may be false alarms; the lowest is exact.
using Block = std::uint64_t;
using Marks = std::uint64_t;
#endif

// How many of the 16 readable bytes at p need no closer look: ASCII that the sink leaves
// unmarked and, where the vector unit finds them, whole two-byte sequences, up to the first byte
// that does; 16 when all do.
template <class Sink>
inline std::size_t plain_prefix(const unsigned char* p, const Sink& sink) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned marked = sink.marks(v);
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
  if ((marked | high) == 0) return 16;
  // Signed bytes: continuations 0x80..0xBF are below -64, leads 0xC2..0xDF from -62 to -33.
  const auto continuation =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
  const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
  // Every non-ASCII byte a two-byte lead followed by its continuation (a lead in the last byte
  // has its continuation in the next window and ends this one): the common case of a script
  // written in two-byte sequences, taken on the shortest path.
  const unsigned cut = lead & 0x8000u;
  const bool pairs = (high & ~(continuation | lead)) == 0 && ((lead & ~cut) << 1) == continuation;
  if (pairs) {
    const std::size_t whole = cut != 0 ? 15 : 16;
    if (marked == 0) return whole;
    return std::min(whole, static_cast<std::size_t>(__builtin_ctz(marked)));
  }
  // Otherwise up to the first non-ASCII byte that is not in a lead and continuation pair.
  const unsigned pair_leads = lead & (continuation >> 1);
  const unsigned stops = marked | (high & ~(pair_leads | (pair_leads << 1)));
  return stops == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(stops));
#else
  for (std::size_t i = 0; i < 16; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (const std::uint64_t special = (word & 0x8080808080808080ull) | sink.marks(word);
        special != 0) {
      return i + static_cast<std::size_t>(__builtin_ctzll(special) / 8);
    }
  }
  return 16;
#endif
}

// Walks the text from p, stopping at the first sequence that starts at or past `stop` (one begun
// before it may run on to end); p is left there. The sink takes
// - plain(q, n): the n bytes at q that plain_prefix passed (16 of them readable),
// - sequence(q, n): a well-formed sequence of n bytes, two to four, at q,
// - ascii(c): an ASCII byte outside a plain run (marked, or in the last 15 bytes).
// False at the first byte that is not strict UTF-8, with p at it.
template <class Sink>
inline bool walk(const unsigned char*& p, const unsigned char* stop, const unsigned char* end,
                 Sink& sink) {
  while (p < stop) {
    while (stop - p >= 16) {
      const std::size_t plain = plain_prefix(p, sink);
      sink.plain(p, plain);
      p += plain;
      if (plain < 16) break;
    }
    if (p >= stop) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      sink.ascii(c);
      ++p;
      continue;
    }
    // This sequence and the three- and four-byte ones right after it (the windows take ASCII and
    // two-byte sequences).
    do {
      std::size_t bad = 0;
      const std::size_t n = sequence_length(p, end, bad);
      if (n == 0) return false;
      sink.sequence(p, n);
      p += n;
    } while (p < stop && *p >= 0xE0);
  }
  return true;
}

}  // namespace common::utf8
