#include "common/json_read.hpp"

#include <cstdio>
#include <cstdlib>

namespace common::json {

namespace {

// A string as messages quote it: in double quotes, with quote, backslash and control
// characters escaped; other characters as they are.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_float(double d) {
  // nlohmann writes the shortest text that reads back as the same double ("1.5", "100.0",
  // "1e+300", "1.8446744073709552e+19"); spell the exponent form out positionally.
  std::string text = nlohmann::json(d).dump();
  if (text == "null") return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  const auto e = text.find_first_of("eE");
  if (e == std::string::npos) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  std::string sign;
  std::string mantissa = text.substr(0, e);
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  // digits with the decimal point after `point` of them
  long point = static_cast<long>(mantissa.size());
  if (const auto dot = mantissa.find('.'); dot != std::string::npos) {
    point = static_cast<long>(dot);
    mantissa.erase(dot, 1);
  }
  point += exponent;
  std::string digits = mantissa;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<long>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::Float: return "floating point `" + format_float(v.as_float()) + "`";
    case Kind::String: return "string " + quote(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

}  // namespace common::json
