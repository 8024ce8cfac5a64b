#pragma once

// JSON text written as a value is walked, with no JSON value built first: the same keys, order
// and values as write<T> (json_write.hpp), the writer choosing the digits of a floating-point
// number. TextWriter is where the text goes; json_text_writer.hpp has the one that lays it out.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/json_read.hpp"
#include "common/type_traits.hpp"

namespace common::json {

// Where a value is written as JSON text as it is walked. The writer lays the text out (compact
// or indented) and escapes its strings; element() comes before each element of an array, key()
// before each member of an object.
class TextWriter {
 public:
  virtual ~TextWriter() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void element() = 0;
  virtual void end_array() = 0;
  virtual void string(std::string_view text) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void number(double finite_value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void null() = 0;
};

inline namespace MIREVEL_EXPECTED_ABI {

// Writes a T as JSON text: texts, booleans, integers, floating-point numbers (null when not
// finite), optional values (null when absent), lists and records (by their tables).
template <class T>
void write_text(TextWriter& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      out.integer(static_cast<std::int64_t>(value));
    } else {
      out.unsigned_integer(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    const double d = static_cast<double>(value);
    if (std::isfinite(d)) {
      out.number(d);
    } else {
      out.null();
    }
  } else if constexpr (common::is_optional<T>::value) {
    if (value) {
      write_text(out, *value);
    } else {
      out.null();
    }
  } else if constexpr (common::is_vector<T>::value) {
    out.begin_array();
    for (const auto& item : value) {
      out.element();
      write_text(out, item);
    }
    out.end_array();
  } else if constexpr (detail::HasRecord<T>) {
    T::json_record().write_text(value, out);
  } else {
    static_assert(detail::always_false<T>, "no JSON text writer for this type");
  }
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
