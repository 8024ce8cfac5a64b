/*
 * Lower-cases text in two passes: the bytes are first split into units, then each unit is mapped
 * and appended to the result. The split comes first because a capital sigma needs its neighbours
 * on both sides before its form can be chosen. The other mappings look at one code point alone,
 * and those outside ASCII mostly go through a binary search in an included table.
 */
#include "ui/app/pure/unicode_lower.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/utf8.hpp"

namespace app {
namespace {

// Maps `count` code points, `stride` apart from `first`, by adding `delta`. Runs must be sorted
// and must not overlap, since the search tests one run only.
struct LowerRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};
// Both ends belong to the range; `in_ranges` needs its table sorted by `first`.
struct CodeRange {
  char32_t first, last;
};

#include "ui/app/pure/unicode_lower_table.inc"

// Lies above U+10FFFF, so no Unicode character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(table) && c <= std::prev(it)->last;
}

char32_t simple_lower(char32_t c) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                             [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it == std::begin(kLowerRuns)) return c;
  const LowerRun& r = *std::prev(it);
  char32_t offset = c - r.first;
  // With first 0x100, count 3 and stride 2, 0x102 is mapped, 0x101 falls between two steps and
  // 0x106 is past the end.
  if (offset % r.stride != 0 || offset / r.stride >= r.count) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
}

// One decoded unit: a code point, or kInvalid for a byte that starts no valid sequence.
struct Unit {
  char32_t cp;
  std::size_t pos, len;
};

std::vector<Unit> decode(std::string_view s) {
  std::vector<Unit> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    char32_t cp = 0;
    if (common::next_code_point(s, i, cp)) {
      out.push_back({cp, at, i - at});
    } else {
      out.push_back({kInvalid, at, 1});
      // Skips a single byte, so valid text right after a bad one is still decoded.
      ++i;
    }
  }
  return out;
}

// Final_Sigma: a cased letter comes before (skipping case-ignorables) and none comes after.
bool final_sigma(const std::vector<Unit>& u, std::size_t at) {
  auto cased = [](char32_t c) { return c != kInvalid && in_ranges(kCased, c); };
  auto ignorable = [](char32_t c) { return c != kInvalid && in_ranges(kCaseIgnorable, c); };
  bool before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (ignorable(u[i].cp)) continue;
    before = cased(u[i].cp);
    break;
  }
  // A sigma with no cased letter before it, such as one standing alone, takes the ordinary form.
  if (!before) return false;
  for (std::size_t i = at + 1; i < u.size(); ++i) {
    if (ignorable(u[i].cp)) continue;
    return !cased(u[i].cp);
  }
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto units = decode(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (u.cp == kInvalid) {
      out += text[u.pos];
    } else if (u.cp < 0x80) {
      out += static_cast<char>(u.cp >= 'A' && u.cp <= 'Z' ? u.cp + 32 : u.cp);
    } else if (u.cp == 0x130) {  // the one mapping to two code points: i + combining dot above
      common::append_utf8(out, 0x69);
      common::append_utf8(out, 0x307);
    } else if (u.cp == 0x3A3) {
      common::append_utf8(out, final_sigma(units, i) ? 0x3C2 : 0x3C3);
    } else {
      common::append_utf8(out, simple_lower(u.cp));
    }
  }
  return out;
}

}  // namespace app
