/*
 * Steps through the framing of a chunked body one byte at a time, holding all progress in the
 * state and three counters. A size line leads to the data state, where the caller takes the bytes
 * itself and reports them through took_data(); framing then resumes with the CRLF after the data.
 * A size of 0 leads to the closing CRLF instead.
 */
#include "backend/devserver/chunked_body.hpp"

#include <cstring>

#include "common/hex.hpp"

namespace devserver {

namespace {

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
  // first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t';
}

// A byte of a quoted value as it is: not a control character, a quote or a backslash.
bool is_quoted_text(unsigned char c) {
  return is_space(c) || (c >= 0x21 && c != '"' && c != '\\' && c != 0x7f);
}

}  // namespace

// n must not exceed data_left(): the subtraction is unsigned and would wrap. Data may be reported
// in several pieces; the last one moves on to the CRLF.
void ChunkedBody::took_data(std::uint64_t n) {
  data_left_ -= n;
  if (data_left_ == 0) state_ = State::kDataCr;
}

// What may follow a size or a whole extension.
bool ChunkedBody::after_size(unsigned char c) {
  if (is_space(c)) {
    state_ = State::kSpace;
  } else if (c == ';') {
    state_ = State::kNameFirst;
  } else if (c == '\r') {
    state_ = State::kLineEnd;
  } else {
    state_ = State::kBroken;
  }
  return state_ != State::kBroken;
}

bool ChunkedBody::frame(unsigned char c) {
  auto to = [&](State next) {
    state_ = next;
    return true;
  };
  auto broken = [&] {
    state_ = State::kBroken;
    return false;
  };
  switch (state_) {
    case State::kSizeFirst:
    case State::kSize: {
      const int v = common::hex_value(static_cast<char>(c));
      // The first byte of a size line must be a digit; only after one may a space, ';' or CR end
      // the size.
      if (v < 0) return state_ == State::kSize ? after_size(c) : broken();
      // The body's data may not go past the limit: neither may one chunk's size.
      if (static_cast<std::uint64_t>(v) > left_ || size_ > (left_ - v) / 16) return broken();
      // The check above keeps this result within left_ without overflowing. With 20 bytes left,
      // "14" gives 1 * 16 + 4 = 20 and passes, but at the 5 of "15" (20 - 5) / 16 is 0, less than
      // the 1 already read, so the body breaks.
      size_ = size_ * 16 + static_cast<std::uint64_t>(v);
      return to(State::kSize);
    }
    case State::kSpace:
      return is_space(c) || after_size(c);
    case State::kNameFirst:
      if (is_space(c)) return true;
      return is_token_char(c) ? to(State::kName) : broken();
    case State::kName:
      if (is_token_char(c)) return true;
      if (c == '=') return to(State::kValueFirst);
      return is_space(c) ? to(State::kAfterName) : after_size(c);
    case State::kAfterName:
      if (c == '=') return to(State::kValueFirst);
      return is_space(c) || after_size(c);
    case State::kValueFirst:
      if (is_space(c)) return true;
      if (c == '"') return to(State::kQuoted);
      return is_token_char(c) ? to(State::kToken) : broken();
    case State::kToken:
      return is_token_char(c) || after_size(c);
    case State::kQuoted:
      // After the closing quote only a space, tab, ';' or CR may come, so text stuck to the quoted
      // value breaks the body.
      if (c == '"') return to(State::kSpace);
      if (c == '\\') return to(State::kEscaped);
      return is_quoted_text(c) || broken();
    case State::kEscaped:
      return is_quoted_text(c) || c == '"' || c == '\\' ? to(State::kQuoted) : broken();
    case State::kLineEnd:
      if (c != '\n') return broken();
      if (size_ == 0) return to(State::kLastCr);
      data_left_ = size_;
      // The whole chunk is charged against the limit before its data arrives, so later sizes are
      // measured against what remains.
      left_ -= size_;
      return to(State::kData);
    case State::kDataCr:
      return c == '\r' ? to(State::kDataLf) : broken();
    case State::kDataLf:
      if (c != '\n') return broken();
      // Without this reset the next chunk's digits would be appended to the old size.
      size_ = 0;
      return to(State::kSizeFirst);
    case State::kLastCr:
      return c == '\r' ? to(State::kLastLf) : broken();
    case State::kLastLf:
      return c == '\n' ? to(State::kDone) : broken();
    case State::kData:  // data is taken through took_data(), never as framing
    case State::kDone:
    case State::kBroken:
      break;
  }
  // A byte passed in after the end also lands here and turns a finished body into a broken one, so
  // callers must stop once done() is true.
  return broken();
}

}  // namespace devserver
