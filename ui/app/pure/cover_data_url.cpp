/*
 * Turns untyped Base64 into a data URL by decoding only its beginning, matching the bytes against
 * known signatures and putting the type found before the unchanged text. Nothing is refused:
 * unrecognised input falls through to the PNG name.
 */
#include "ui/app/pure/cover_data_url.hpp"

#include <string>

namespace app {
namespace {

// Accepts both the standard and the URL-safe alphabet; padding and line breaks give -1, which ends
// the decoding.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The first bytes that the text encodes, up to the first character outside the alphabet.
std::string decode_prefix(std::string_view b64, std::size_t max_bytes) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : b64) {
    int v = sextet(c);
    if (v < 0) break;
    // Old bits are never cleared; they drop off the top of the unsigned value, and the mask below
    // takes just the newest full byte. Four characters give three bytes: iVBO becomes 89 50 4E.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      if (out.size() >= max_bytes) break;
    }
  }
  return out;
}

bool starts(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view cover_image_type(std::string_view base64) {
  // 64 characters of 6 bits are exactly 48 bytes.
  std::string head = decode_prefix(base64.substr(0, 64), 48);
  std::string_view h = head;
  if (starts(h, "\x89PNG")) return "image/png";
  if (starts(h, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(h, "GIF8")) return "image/gif";
  // Bytes 4 to 7 lie between the two marks and are not compared; the size test keeps substr within
  // range.
  if (starts(h, "RIFF") && h.size() >= 12 && h.substr(8, 4) == "WEBP") return "image/webp";
  if (starts(h, "BM")) return "image/bmp";
  // Markup may follow blanks or a byte order mark, whose three bytes are skipped singly.
  std::size_t i = h.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (i != std::string_view::npos && (starts(h.substr(i), "<svg") || starts(h.substr(i), "<?xml")))
    return "image/svg+xml";
  return "image/png";
}

std::string cover_data_url(std::string_view base64) {
  std::string url = "data:";
  url += cover_image_type(base64);
  url += ";base64,";
  url += base64;
  return url;
}

}  // namespace app
