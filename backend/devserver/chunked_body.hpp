#pragma once
// The framing of a request body sent in chunks (Transfer-Encoding: chunked), read strictly, its
// bytes one at a time: each chunk's size in hexadecimal digits, extensions of the standard form
// (`;name` or `;name=value`, the value a token or a quoted string, with spaces or tabs around
// the separators), CRLF after each size line and after each chunk's data, a last chunk of size
// 0 and no trailer fields.
//
// cpp-httplib's own reader is loose where it matters: it reads a size as strtoul does (spaces,
// a sign or "0x" before it), skips whatever follows up to a line feed (a bare one ends a line,
// and so does one inside a quoted extension), and ends the body as if it were whole where a
// chunk's data is not followed by CRLF. Its body can so end inside the bytes that were sent, and
// the rest would be read as the next request.

#include <cstdint>

namespace devserver {

class ChunkedBody {
 public:
  // At most `limit` bytes of data in all; a chunk that would go past it breaks the body.
  explicit ChunkedBody(std::uint64_t limit) : left_(limit) {}

  // Bytes of the current chunk's data still to come: they are the body's as they are, and
  // frame() takes none while this is not 0.
  std::uint64_t data_left() const { return state_ == State::kData ? data_left_ : 0; }
  void took_data(std::uint64_t n);

  // Reads the next byte of framing; false once the body is broken (and from then on).
  bool frame(unsigned char c);

  // The last chunk's CRLF has been read: the body is whole, and the next byte is not its own.
  bool done() const { return state_ == State::kDone; }
  bool broken() const { return state_ == State::kBroken; }

 private:
  enum class State {
    kSizeFirst,   // a size line's first digit
    kSize,        // more digits, or what ends the size
    kSpace,       // spaces or tabs after the size or an extension: more, ';' or CR
    kNameFirst,   // an extension's name, after ';' and any spaces
    kName,        // more of the name, or what ends it
    kAfterName,   // spaces after a name: more, '=', ';' or CR
    kValueFirst,  // an extension's value, after '=' and any spaces
    kToken,       // more of a token value, or what ends it
    kQuoted,      // inside a quoted value
    kEscaped,     // the character after a backslash in a quoted value
    kLineEnd,     // the LF of a size line's CRLF
    kData,        // the chunk's data
    kDataCr,      // the CR after the data
    kDataLf,      // the LF after the data
    kLastCr,      // the CR that ends the body: no trailer field
    kLastLf,      // its LF
    kDone,
    kBroken,
  };

  bool after_size(unsigned char c);

  State state_ = State::kSizeFirst;
  std::uint64_t size_ = 0;
  std::uint64_t data_left_ = 0;
  std::uint64_t left_;
};

}  // namespace devserver
