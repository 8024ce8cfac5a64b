/*
 * Reads values that were stored sometimes as numbers and sometimes as text, and turns chapter
 * numbers back into text. Two small helpers try the text and 32-bit integer forms, and the public
 * readers combine them in their own order. When no form fits, a shared failure path picks the
 * error to report.
 */
#include "backend/models/chapter_number.hpp"

#include <bson/bson.h>

#include <limits>

#include "common/number_text.hpp"

namespace models {
namespace {

constexpr char kChapterNumberMismatch[] =
    "data did not match any variant of untagged enum ChapterNumber";
constexpr char kStringOrIntMismatch[] =
    "data did not match any variant of untagged enum StringOrInt";

// Both limits are included: 2147483647 fits, 2147483648 does not.
bool fits_i32(std::int64_t n) {
  return n >= std::numeric_limits<std::int32_t>::min() &&
         n <= std::numeric_limits<std::int32_t>::max();
}

// A text, or generic binary whose bytes are UTF-8.
bool as_text(const raw::Value& v, std::string& out) {
  if (v.type == raw::string) {
    out.assign(v.as_string());
    return true;
  }
  if (v.type == raw::binary && v.binary_subtype() == 0) {
    auto bytes = v.binary_bytes();
    if (!raw::valid_utf8(bytes.data(), bytes.size(), true)) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  return false;
}

// Accepts a 64-bit integer too when its value fits, so 7 gives the same result in either stored
// width.
bool as_i32(const raw::Value& v, std::int32_t& out) {
  if (v.type == raw::int32) {
    out = v.as_int32();
    return true;
  }
  if (v.type == raw::int64 && fits_i32(v.as_int64())) {
    out = static_cast<std::int32_t>(v.as_int64());
    return true;
  }
  return false;
}

// No alternative fits; the whole value is still read through before the failure.
detail::Read mismatch(const raw::Value& v, const char* text) {
  std::string error;
  // Malformed content inside the value is reported ahead of the general mismatch text.
  if (!raw::validate(v, error)) return common::unexpected(std::move(error));
  return common::unexpected(std::string(text));
}

}  // namespace

namespace detail {

// Integers that fit 32 bits are taken first, so an int64 reaching the switch is out of that range:
// 3000000000 becomes the double 3000000000.0. Beyond 2^53 that conversion may round.
Read read_chapter_number(const raw::Value& v, ChapterNumber& out) {
  std::int32_t n;
  if (as_i32(v, n)) {
    out.value = n;
    return {};
  }
  switch (v.type) {
    case raw::int64:
      out.value = static_cast<double>(v.as_int64());
      return {};
    case raw::float64:
      out.value = v.as_double();
      return {};
    default:
      break;
  }
  std::string s;
  if (as_text(v, s)) {
    out.value = std::move(s);
    return {};
  }
  return mismatch(v, kChapterNumberMismatch);
}

}  // namespace detail

common::Expected<ChapterNumber> ChapterNumber::deserialize(const raw::Value& value) {
  ChapterNumber n;
  if (auto r = detail::read_chapter_number(value, n); !r) {
    return common::unexpected(std::move(r).error());
  }
  return n;
}

// Appends to the sink and leaves what it already holds in place.
void ChapterNumber::fmt(std::string& sink) const {
  if (auto* i = std::get_if<std::int32_t>(&value)) {
    common::number::append_int(sink, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    common::number::append_positional(sink, *d, common::number::Whole::bare);
  } else {
    sink += std::get<std::string>(value);
  }
}

// Text is tried before the integer. Doubles are not accepted, nor are 64-bit integers outside the
// 32-bit range.
common::Expected<void> deserialize_status(const raw::Value& v, std::string& out) {
  if (as_text(v, out)) return {};
  std::int32_t n;
  if (as_i32(v, n)) {
    // The digits are appended, so earlier text in the member must go first or 5 after "old" would
    // read "old5".
    out.clear();
    common::number::append_int(out, n);
    return {};
  }
  return mismatch(v, kStringOrIntMismatch);
}

common::Expected<void> deserialize_release_year(const raw::Value& v,
                                                std::optional<std::string>& out) {
  if (v.type == raw::null) {
    out.reset();
    return {};
  }
  // The optional holds a string from here on, even if the read fails, so callers must go by the
  // result and not by whether a value is present.
  return deserialize_status(v, out.emplace());
}

}  // namespace models
