/*
 * Checks, repairs, decodes and encodes UTF-8. The check alone runs utf8::walk with a sink that
 * keeps nothing, while repair and decoding go sequence by sequence through utf8::sequence_length,
 * which gives a length, or 0 with the size of the malformed prefix in `bad`.
 */
#include "common/utf8.hpp"

#include <cstddef>

#include "common/utf8_walk.hpp"

namespace common {
namespace {

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The walk's sink when only the check is wanted: nothing is marked, nothing is kept.
struct CheckOnly {
  static utf8::Marks marks(utf8::Block) { return 0; }
  static void plain(const unsigned char*, std::size_t) {}
  static void sequence(const unsigned char*, std::size_t) {}
  static void ascii(unsigned char) {}
};

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const unsigned char* p = bytes_of(bytes);
  const unsigned char* const end = p + bytes.size();
  CheckOnly sink;
  return utf8::walk(p, end, end, sink);
}

std::string to_utf8_lossy(std::string_view bytes) {
  // Valid text is copied whole, so the loop below runs only when something must be replaced.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const unsigned char* const end = bytes_of(bytes) + bytes.size();
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8::sequence_length(bytes_of(bytes) + i, end, bad);
    if (n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skips the whole malformed prefix, so E2 82 before an 'x' becomes one U+FFFD and the 'x' is
      // read next.
      i += bad;
    }
  }
  return out;
}

bool next_code_point(std::string_view s, std::size_t& i, char32_t& out) {
  std::size_t bad = 0;
  const std::size_t n = utf8::sequence_length(bytes_of(s) + i, bytes_of(s) + s.size(), bad);
  if (n == 0) return false;
  const auto lead = static_cast<unsigned char>(s[i]);
  // Keeps the lead's payload bits, to which each continuation adds six: E2 82 AC gives 0x2, 0x82,
  // then 0x20AC.
  char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  out = c;
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // The lead needs no mask, as c >> 18 is at most 4 below U+110000. U+1F4D6 splits into 0, 1F,
    // 13 and 16, giving F0 9F 93 96.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace common
