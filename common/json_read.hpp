#pragma once

// Strict readers from common::json::Value: each kind, optional values, lists, records (by their
// tables, json_record.hpp) and any of them chosen by type. Error texts name what was found and
// what was expected (read_errors.hpp):
//   invalid type: string "0", expected usize
//   invalid type: floating point `1.5`, expected usize
//   invalid value: integer `-1`, expected usize
//   invalid value: integer `3000000000`, expected i32
//   invalid type: null, expected a string
//   invalid type: map, expected a boolean

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/json_value.hpp"
#include "common/type_traits.hpp"

namespace common::json {

// What a value is, for a message: `string "a\"b"`, "integer `-1`", "floating point `100.0`",
// "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& found);
std::string invalid_type(const Value& found, std::string_view expected);
// For a value of the right kind outside the accepted range (integers).
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

inline namespace MIREVEL_EXPECTED_ABI {

template <class T>
using Result = Expected<T, std::string>;

template <class R>
class Record;

namespace detail {
// A record type declares `static const common::json::Record<T>& json_record();`.
template <class T>
concept HasRecord = requires {
  { T::json_record() } -> std::convertible_to<const Record<T>&>;
};
template <class>
inline constexpr bool always_false = false;

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1:
        return "i8";
      case 2:
        return "i16";
      case 4:
        return "i32";
      default:
        return "i64";
    }
  } else {
    switch (sizeof(I)) {
      case 1:
        return "u8";
      case 2:
        return "u16";
      case 4:
        return "u32";
      default:
        return "u64";
    }
  }
}
}  // namespace detail

// ---- kind readers -----------------------------------------------------------------------

inline Result<std::string> read_string(const Value& v) {
  if (v.is_string()) return v.as_string();
  return unexpected(invalid_type(v, "a string"));
}

inline Result<bool> read_bool(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return unexpected(invalid_type(v, "a boolean"));
}

// Integers of type I: JSON integers within I's range. `name` is how messages call I.
template <class I>
Result<I> read_integer(const Value& v, std::string_view name = detail::integer_name<I>()) {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  if (v.is_uint()) {
    if (v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      return static_cast<I>(v.as_uint());
    return unexpected(invalid_value(v, name));
  }
  if (v.is_int()) {
    if constexpr (std::is_signed_v<I>) {
      if (v.as_int() >= static_cast<std::int64_t>(std::numeric_limits<I>::min()))
        return static_cast<I>(v.as_int());
    }
    return unexpected(invalid_value(v, name));
  }
  return unexpected(invalid_type(v, name));
}

// The registry's index kind: an integer from 0 to 2^64 - 1; 1.0, 1e2 and -1 are refused.
inline Result<std::uint64_t> read_index(const Value& v) {
  return read_integer<std::uint64_t>(v, "usize");
}

// Any JSON number (integers too), as the nearest double / float.
inline Result<double> read_f64(const Value& v) {
  if (v.is_number()) return v.as_number();
  return unexpected(invalid_type(v, "f64"));
}
inline Result<float> read_f32(const Value& v) {
  if (v.is_number()) return static_cast<float>(v.as_number());
  return unexpected(invalid_type(v, "f32"));
}

// A reader is any callable `Result<T>(const Value&)`.
template <class Rd>
using reader_value_t =
    typename std::remove_cvref_t<std::invoke_result_t<Rd&, const Value&>>::value_type;

// null gives none; anything else goes to `reader`.
template <class Rd>
Result<std::optional<reader_value_t<Rd>>> read_optional(const Value& v, Rd&& reader) {
  using T = reader_value_t<Rd>;
  if (v.is_null()) return std::optional<T>();
  auto r = reader(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// A JSON array, each element read by `reader`; the first failing element ends the read.
template <class Rd>
Result<std::vector<reader_value_t<Rd>>> read_list(const Value& v, Rd&& reader) {
  using T = reader_value_t<Rd>;
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const auto& item : v.as_array()) {
    auto r = reader(item);
    if (!r) return unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Reads a T chosen by type: std::string, bool, integers (range-checked), float/double,
// std::optional<T>, std::vector<T>, Value itself, and records with json_record().
template <class T>
Result<T> read(const Value& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer<T>(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(v);
  } else if constexpr (common::is_optional<T>::value) {
    return read_optional(v, read<typename T::value_type>);
  } else if constexpr (common::is_vector<T>::value) {
    return read_list(v, read<typename T::value_type>);
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().read(v);
  } else {
    static_assert(detail::always_false<T>, "no JSON reader for this type");
  }
}

// Parses a JSON text and reads a T from it; the error is the parser's or the reader's.
template <class T>
Result<T> read_text(std::string_view text) {
  auto v = parse(text);
  if (!v) return unexpected(std::move(v).error());
  return read<T>(*v);
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
