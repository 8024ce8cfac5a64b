#pragma once

// Values stored either as numbers or as text: a text chapter's number, and a novel's status
// and release year.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "backend/models/raw_bson.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

// A chapter number as stored: a 32-bit integer, a double or a text, tried in that order.
struct ChapterNumber {
  using Alternatives = std::variant<std::int32_t, double, std::string>;
  Alternatives value{std::int32_t{0}};

  static common::Expected<ChapterNumber> deserialize(const raw::Value& value);

  // The text form: integer digits; the shortest plain digits of a double with no fractional
  // part when whole ("12", "12.5", "-0", "NaN", "inf"); a text as stored.
  void fmt(std::string& sink) const;
  std::string to_string() const {
    std::string s;
    fmt(s);
    return s;
  }

  bool operator==(const ChapterNumber&) const = default;
};

// The readers of a novel's "status" and "releaseYear", in the form a field table calls: each
// reads into the member in place, so that a text already allocated is reused.
//
// A status: a text (or generic binary whose bytes are UTF-8), or a 32-bit integer turned into
// its decimal digits; anything else fails with "data did not match any variant of untagged enum
// StringOrInt".
common::Expected<void> deserialize_status(const raw::Value& value, std::string& out);
// A release year: BSON null gives no value; anything else is read as a status is.
common::Expected<void> deserialize_release_year(const raw::Value& value,
                                                std::optional<std::string>& out);

namespace detail {
Read read_chapter_number(const raw::Value& value, ChapterNumber& out);
}  // namespace detail

}  // namespace models
