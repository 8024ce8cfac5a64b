/*
 * Fills a record in memory from a BSON value, or returns an error text, by following the field
 * table in a RecordDef. read_record picks the path from the value's type: a document is matched
 * key by key in read_keyed, an array by position in read_positional. Both pass each matched value
 * to the field's own reader, which is often one of the conversions below and for a nested record
 * leads back into read_record. The first failure ends the read and leaves the fields written
 * before it in place, so a record is usable after success alone.
 */
#include "backend/models/record_reader.hpp"

#include <bson/bson.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

#include "common/number_text.hpp"
#include "common/read_errors.hpp"

namespace models::detail {
namespace {

using common::number::append_int;
using raw::Cursor;
using raw::Element;
using raw::Value;

Read missing_field(std::string_view key) {
  std::string error = "missing field `";
  error += key;
  error += '`';
  return common::unexpected(std::move(error));
}

// Bit i of `seen` stands for field i of the table, so the error names the first absent required
// field in table order, whatever the order of the document. With three required fields and seen =
// 0b101, field 1 is named.
Read check_required(const RecordDef& def, std::uint64_t seen) {
  for (std::uint32_t i = 0; i < def.count; ++i) {
    if (def.fields[i].presence == Presence::required && !(seen >> i & 1)) {
      return missing_field(def.fields[i].key);
    }
  }
  return {};
}

Read read_keyed(const Value& value, const RecordDef& def, void* record) {
  Cursor c(value);
  Element e;
  std::string error;
  std::uint64_t seen = 0;
  for (;;) {
    switch (c.next(e, error)) {
      case Cursor::Step::error:
        return common::unexpected(std::move(error));
      case Cursor::Step::end:
        // Keys may come in any order, so a required field can be called missing only once the
        // document has ended.
        return check_required(def, seen);
      case Cursor::Step::element:
        break;
    }
    int i = def.find(e.key);
    if (i < 0) {
      // Skipped, but checked through.
      if (!raw::validate(e.value, error)) return common::unexpected(std::move(error));
      // No bit is set for an unknown key, so repeating one is not a duplicate error.
      continue;
    }
    // The one must be 64 bits wide before the shift: a table may have 64 fields, and shifting a
    // plain int that far is undefined.
    std::uint64_t bit = std::uint64_t(1) << i;
    // Tested before the field's reader runs, so a repeated key cannot overwrite or append to what
    // its first value stored.
    if (seen & bit) {
      error = "duplicate field `";
      error += e.key;
      error += '`';
      return common::unexpected(std::move(error));
    }
    if (auto r = def.fields[i].read(e.value, record); !r) return r;
    seen |= bit;
  }
}

// Element i goes to field i and the element's own key is not looked at, so the order of lines in
// the record's table is part of the array format.
Read read_positional(const Value& value, const RecordDef& def, void* record) {
  Cursor c(value);
  Element e;
  std::string error;
  for (std::uint32_t i = 0; i < def.count; ++i) {
    switch (c.next(e, error)) {
      case Cursor::Step::error:
        return common::unexpected(std::move(error));
      case Cursor::Step::end:
        // The array ran out: the first required field from here on names the position.
        for (std::uint32_t j = i; j < def.count; ++j) {
          if (def.fields[j].presence == Presence::required) {
            error = "invalid length ";
            // The number is the index of the absent required field, not the length of the array.
            // With four fields of which 0 and 3 are required, an array of one element gives
            // "invalid length 3" and "with 4 elements".
            append_int(error, j);
            error += ", expected ";
            error += def.name;
            error += " with ";
            append_int(error, def.count);
            error += " elements";
            return common::unexpected(std::move(error));
          }
        }
        // No required field is left, so the remaining members keep their default values.
        return {};
      case Cursor::Step::element:
        break;
    }
    if (auto r = def.fields[i].read(e.value, record); !r) return r;
  }
  // Elements past the last field are not read, but their bytes must still be sound.
  for (;;) {
    switch (c.next(e, error)) {
      case Cursor::Step::error:
        return common::unexpected(std::move(error));
      case Cursor::Step::end:
        return {};
      case Cursor::Step::element:
        if (!raw::validate(e.value, error)) return common::unexpected(std::move(error));
        break;
    }
  }
}

bool is_utf8(std::span<const std::uint8_t> bytes) {
  return raw::valid_utf8(bytes.data(), bytes.size(), true);
}

// Whether a document has exactly one element, and that element; the document is checked first.
common::Expected<bool> single_element(const Value& doc, Element& only) {
  std::string error;
  if (!raw::validate(doc, error)) return common::unexpected(std::move(error));
  Cursor c(doc);
  // The document has already passed validation, so a step that yields no element is taken as its
  // end and the text is dropped.
  std::string ignored;
  bool is_single = c.next(only, ignored) == Cursor::Step::element;
  Element extra;
  // `only` still holds the first element when there are several, so callers must test the result
  // before using it.
  if (is_single && c.next(extra, ignored) == Cursor::Step::element) is_single = false;
  return is_single;
}

bool parse_i64(std::string_view s, std::int64_t& out) {
  // std::from_chars does not accept a leading plus sign, so it is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The pointer test refuses trailing characters, and `ec` reports overflow. On failure `out` may
  // still have changed: "12x" stores 12 and returns false.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Digits of a fixed width; false when any is not a digit.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // The bounds are tested here, so a caller may ask for digits past the end of the text and simply
  // get false.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// An RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
bool parse_rfc3339(std::string_view s, std::int64_t& millis) {
  int year, month, day, hour, minute, second;
  // The length test must stay ahead of the single-character tests, which index without a check.
  // Twenty is the shortest form: 19 characters up to the seconds, then "Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes and 2023-02-29 fails.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return false;
  std::size_t i = 19;
  int ms = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    // The scale runs 100, 10, 1 and then 0, so digits after the third are accepted but add
    // nothing: ".5" gives 500 and ".1239" gives 123.
    int scale = 100;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ms += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return false;
  }
  // A fraction may have run to the end of the text, and the zone is required, so this guards the
  // index below.
  if (i >= s.size()) return false;
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return false;
    }
    offset = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    // Sign, two digits, colon and two digits make six characters.
    i += 6;
  } else {
    return false;
  }
  if (i != s.size()) return false;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
  // 1970-01-01T01:00:00+01:00 gives 0.
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t(offset) * 60;
  // The fraction counts forward even before 1970: 1969-12-31T23:59:59.250Z has secs = -1 and gives
  // -750.
  millis = secs * 1000 + ms;
  return true;
}

// The value under "$date" of an extended-JSON date document.
bool extended_date(const Value& v, std::int64_t& millis) {
  // Integers are taken as milliseconds since the epoch, a string as RFC 3339 text, and a document
  // as a lone "$numberLong" whose value is a decimal string.
  switch (v.type) {
    case raw::int32:
      millis = v.as_int32();
      return true;
    case raw::int64:
      millis = v.as_int64();
      return true;
    case raw::string:
      return parse_rfc3339(v.as_string(), millis);
    case raw::document: {
      Cursor c(v);
      Element only, extra;
      std::string ignored;
      if (c.next(only, ignored) != Cursor::Step::element ||
          c.next(extra, ignored) != Cursor::Step::end) {
        return false;
      }
      return only.key == "$numberLong" && only.value.type == raw::string &&
             parse_i64(only.value.as_string(), millis);
    }
    default:
      return false;
  }
}

}  // namespace

common::Unexpected<std::string> invalid_type(const Value& value, std::string_view expected) {
  std::string error = "invalid type: ";
  error += raw::describe(value);
  error += ", expected ";
  error += expected;
  return common::unexpected(std::move(error));
}

Read read_record(const Value& value, const RecordDef& def, void* record) {
  switch (value.type) {
    case raw::document:
      return read_keyed(value, def, record);
    case raw::array:
      return read_positional(value, def, record);
    case raw::float64:
    case raw::string:
    case raw::boolean:
    case raw::null:
    case raw::int32:
    case raw::int64:
      return invalid_type(value, def.name);
    default: {
      if (!value.is_special()) return invalid_type(value, def.name);  // generic binary
      // A special value stands for a small map of "$" keys; no record key begins with "$",
      // so the read is that of a record none of whose keys came.
      std::string error;
      if (!raw::validate(value, error)) return common::unexpected(std::move(error));
      // With no bits set, a record that has no required field is read successfully and left
      // untouched; otherwise its first required field is reported missing.
      return check_required(def, 0);
    }
  }
}

Read read_text(const Value& v, std::string& out) {
  if (v.type == raw::string) {
    out.assign(v.as_string());
    return {};
  }
  // Generic binary is accepted as text too, provided its bytes are valid UTF-8.
  if (v.type == raw::binary && v.binary_subtype() == 0) {
    auto bytes = v.binary_bytes();
    if (!is_utf8(bytes)) {
      return common::unexpected(std::string("invalid value: byte array, expected a string"));
    }
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  return invalid_type(v, "a string");
}

// Accepts both integer widths but no double, so even 3.0 is an invalid type.
Read read_i32(const Value& v, std::int32_t& out) {
  if (v.type == raw::int32) {
    out = v.as_int32();
    return {};
  }
  if (v.type == raw::int64) {
    std::int64_t n = v.as_int64();
    // The range is checked before narrowing: 2147483648 is an error rather than a wrapped negative
    // number.
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
      std::string error = "invalid value: integer `";
      append_int(error, n);
      error += "`, expected i32";
      return common::unexpected(std::move(error));
    }
    out = static_cast<std::int32_t>(n);
    return {};
  }
  return invalid_type(v, "i32");
}

Read read_i64(const Value& v, std::int64_t& out) {
  if (v.type == raw::int64) {
    out = v.as_int64();
    return {};
  }
  if (v.type == raw::int32) {
    out = v.as_int32();
    return {};
  }
  return invalid_type(v, "i64");
}

Read read_f64(const Value& v, double& out) {
  switch (v.type) {
    case raw::float64:
      out = v.as_double();
      return {};
    case raw::int32:
      out = v.as_int32();
      return {};
    case raw::int64:
      // Magnitudes above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      out = static_cast<double>(v.as_int64());
      return {};
    default:
      return invalid_type(v, "f64");
  }
}

// Numbers are not converted, so 0 and 1 are refused.
Read read_bool(const Value& v, bool& out) {
  if (v.type == raw::boolean) {
    out = v.as_bool();
    return {};
  }
  return invalid_type(v, "a boolean");
}

namespace {

// Expects a string value, which both callers check first. Plain strings and those under "$oid"
// share it and so fail with the same message; `out` is unchanged on failure.
Read object_id_from_text(const Value& v, ObjectId& out) {
  if (auto id = ObjectId::from_hex(v.as_string())) {
    out = *id;
    return {};
  }
  std::string error = "invalid value: string ";
  common::append_quoted(error, v.as_string());
  error += ", expected 24-character, big-endian hex string";
  return common::unexpected(std::move(error));
}

Read not_an_object_id(const Value& v) {
  return common::unexpected(
      "expected map containing extended-JSON formatted ObjectId, instead found " + raw::display(v));
}

}  // namespace

// Four forms are accepted: a native ObjectId, a hex string, twelve bytes of generic binary, and a
// document holding just "$oid" with a hex string.
Read read_object_id(const Value& v, ObjectId& out) {
  switch (v.type) {
    case raw::object_id:
      std::memcpy(out.bytes.data(), v.data, 12);
      return {};
    case raw::string:
      return object_id_from_text(v, out);
    case raw::float64:
    case raw::int32:
    case raw::int64:
    case raw::boolean:
    case raw::null:
    case raw::array:
      return invalid_type(v, "expecting an ObjectId");
    case raw::binary:
      if (v.binary_subtype() == 0) {
        auto bytes = v.binary_bytes();
        // The copy below takes a fixed twelve bytes, so the length has to be exact.
        if (bytes.size() != 12) {
          std::string error = "invalid length ";
          append_int(error, std::int64_t(bytes.size()));
          error += ", expected 12 bytes";
          return common::unexpected(std::move(error));
        }
        std::memcpy(out.bytes.data(), bytes.data(), 12);
        return {};
      }
      return not_an_object_id(v);
    case raw::document: {
      Element only;
      auto single = single_element(v, only);
      // A malformed document reports its own error instead of the general message about the
      // expected form.
      if (!single) return common::unexpected(std::move(single).error());
      if (*single && only.key == "$oid" && only.value.type == raw::string) {
        return object_id_from_text(only.value, out);
      }
      return not_an_object_id(v);
    }
    default: {
      std::string error;
      if (!raw::validate(v, error)) return common::unexpected(std::move(error));
      return not_an_object_id(v);
    }
  }
}

Read read_date_time(const Value& v, DateTime& out) {
  if (v.type == raw::date_time) {
    out.millis = v.as_int64();
    return {};
  }
  if (v.type == raw::document) {
    Element only;
    auto single = single_element(v, only);
    if (!single) return common::unexpected(std::move(single).error());
    // Parsing goes into a local because a failed parse can leave a partial number behind; `out` is
    // set only on success.
    std::int64_t millis;
    if (*single && only.key == "$date" && extended_date(only.value, millis)) {
      out.millis = millis;
      return {};
    }
  } else if (std::string error; !raw::validate(v, error)) {
    return common::unexpected(std::move(error));
  }
  // Reached by well-formed values that are not dates. A bare integer or date string ends here as
  // well, since those forms count only under "$date".
  return common::unexpected(std::string("expecting DateTime"));
}

}  // namespace models::detail
