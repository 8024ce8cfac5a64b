/*
 * Builds the texts of reading errors. The three message functions return plain strings, which the
 * readers wrap as errors; two of them put describe's account of the found value before the
 * expected one.
 */
#include "common/json_read.hpp"

#include "common/read_errors.hpp"

namespace common::json {

// Scalars are shown with their value, arrays and objects by kind alone, so a message does not grow
// with a container's contents.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::signed_int:
      return "integer `" + std::to_string(v.as_int()) + "`";
    case Kind::unsigned_int:
      return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::floating: {
      std::string out = "floating point `";
      append_float_description(out, v.as_float());
      out += '`';
      return out;
    }
    case Kind::string: {
      std::string out = "string ";
      append_quoted(out, v.as_string());
      return out;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  // Every listed kind returns above; this covers a path the compiler may still see after the
  // switch.
  return "null";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

// Takes a bare count, so (2, "a pair") gives "invalid length 2, expected a pair".
std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace common::json
