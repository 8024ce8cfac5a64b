#pragma once

// Strict readers from common::json::Value, and a record table that gives each record one
// declaration for both its reader and its writer.
//
// Error texts name what was found and what was expected:
//   invalid type: string "0", expected usize
//   invalid type: floating point `1.5`, expected usize
//   invalid value: integer `-1`, expected usize
//   invalid value: integer `3000000000`, expected i32
//   invalid type: null, expected a string
//   invalid type: map, expected a boolean
//   missing field `username`        duplicate field `id`
//   invalid length 1, expected struct LoginCredentials with 2 elements

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/json_value.hpp"
#include "common/type_traits.hpp"

namespace common::json {

// ---- error texts ------------------------------------------------------------------------

// What a value is, for a message: `string "a\"b"`, "integer `-1`", "floating point `100.0`",
// "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& found);
std::string invalid_type(const Value& found, std::string_view expected);
// For a value of the right kind outside the accepted range (integers).
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// A double as a message shows it: shortest round-trip digits, never an exponent, always with
// a decimal point ("1.5", "100.0", "18446744073709552000.0", "0.0000001").
std::string format_float(double d);

// How a member's value must be present when its record is read from an object.
enum class Presence {
  required,   // missing key: "missing field `k`"
  optional,   // a std::optional member: missing key or null gives none
  defaulted,  // missing key keeps the member's default; null goes to the reader (and is
              // usually refused); also may be left out at the end of the array form
};

inline namespace MIREVEL_EXPECTED_ABI {

template <class T>
using Result = Expected<T, std::string>;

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
Result<I> read_integer(const Value& v, std::string_view name) {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  if (v.is_uint()) {
    if (v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(v.as_uint());
    return unexpected(invalid_value(v, name));
  }
  if (v.is_int()) {
    if constexpr (std::is_signed_v<I>) {
      if (v.as_int() >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) return static_cast<I>(v.as_int());
    }
    return unexpected(invalid_value(v, name));
  }
  return unexpected(invalid_type(v, name));
}

// The registry's index kind: an integer from 0 to 2^64 - 1; 1.0, 1e2 and -1 are refused.
inline Result<std::uint64_t> read_index(const Value& v) { return read_integer<std::uint64_t>(v, "usize"); }
inline Result<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
inline Result<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
inline Result<std::int64_t> read_i64(const Value& v) { return read_integer<std::int64_t>(v, "i64"); }
inline Result<std::int32_t> read_i32(const Value& v) { return read_integer<std::int32_t>(v, "i32"); }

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
using reader_value_t = typename std::remove_cvref_t<std::invoke_result_t<Rd&, const Value&>>::value_type;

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

// A JSON object into any map with insert_or_assign (std::map, std::unordered_map); a key
// given again replaces the earlier entry. Every value must read, replaced ones included.
template <class Map, class Rd>
Result<Map> read_map(const Value& v, Rd&& reader) {
  if (!v.is_object()) return unexpected(invalid_type(v, "a map"));
  Map out;
  for (const auto& [key, item] : v.as_object()) {
    auto r = reader(item);
    if (!r) return unexpected(std::move(r).error());
    out.insert_or_assign(typename Map::key_type(key), std::move(*r));
  }
  return out;
}

template <class R>
class Record;

namespace detail {
// A record type declares `static const common::json::Record<T>& json_record();`.
template <class T>
concept HasRecord = requires { { T::json_record() } -> std::convertible_to<const Record<T>&>; };
// std::map / std::unordered_map with text keys.
template <class T>
concept TextKeyedMap = requires(T& m, const T& cm) {
  typename T::mapped_type;
  requires std::is_same_v<typename T::key_type, std::string>;
  m.insert_or_assign(std::string(), std::declval<typename T::mapped_type>());
  cm.begin();
};
template <class>
inline constexpr bool always_false = false;

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1: return "i8";
      case 2: return "i16";
      case 4: return "i32";
      default: return "i64";
    }
  } else {
    switch (sizeof(I)) {
      case 1: return "u8";
      case 2: return "u16";
      case 4: return "u32";
      default: return "u64";
    }
  }
}
}  // namespace detail

// Reads a T chosen by type: std::string, bool, integers (range-checked), float/double,
// std::optional<T>, std::vector<T>, maps with std::string keys (read_map), Value itself, and
// records with json_record().
template <class T>
Result<T> read(const Value& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer<T>(v, detail::integer_name<T>());
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(v);
  } else if constexpr (common::is_optional<T>::value) {
    return read_optional(v, read<typename T::value_type>);
  } else if constexpr (common::is_vector<T>::value) {
    return read_list(v, read<typename T::value_type>);
  } else if constexpr (detail::TextKeyedMap<T>) {
    return read_map<T>(v, read<typename T::mapped_type>);
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().read(v);
  } else {
    static_assert(detail::always_false<T>, "no JSON reader for this type");
  }
}

// Parses a JSON text and reads a T from it.
template <class T>
Result<T> read_text(std::string_view text) {
  auto v = parse(text);
  if (!v) return unexpected(std::move(v).error());
  return read<T>(*v);
}

// Writes a T chosen by type, the counterpart of read<T>: an absent optional and a float that
// is not finite are null; records are objects in declaration order; maps are objects in the
// map's iteration order.
template <class T>
nlohmann::ordered_json write(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (std::is_same_v<T, Value>) {
    return to_nlohmann(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) return nlohmann::ordered_json(static_cast<std::int64_t>(value));
    else return nlohmann::ordered_json(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    const double d = static_cast<double>(value);
    return std::isfinite(d) ? nlohmann::ordered_json(d) : nlohmann::ordered_json(nullptr);
  } else if constexpr (common::is_optional<T>::value) {
    return value ? write(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (common::is_vector<T>::value) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write(item));
    return out;
  } else if constexpr (detail::TextKeyedMap<T>) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value) out[key] = write(item);
    return out;
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().write(value);
  } else {
    static_assert(detail::always_false<T>, "no JSON writer for this type");
  }
}

// ---- records ----------------------------------------------------------------------------

// One member of a record: its key, presence, how to read it into the record and how to write
// it. Made by required(), optional() and defaulted() below.
template <class R>
class Field {
 public:
  using ReadFn = std::function<std::optional<std::string>(R&, const Value&)>;  // error text
  using WriteFn = std::function<nlohmann::ordered_json(const R&)>;
  using OmitFn = std::function<bool(const R&)>;

  Field(std::string key, Presence presence, ReadFn read, WriteFn write)
      : key_(std::move(key)), presence_(presence), read_(std::move(read)), write_(std::move(write)) {}

  // The writer leaves the key out when `omit` holds (e.g. an empty password).
  Field omit_when(OmitFn omit) && {
    omit_ = std::move(omit);
    return std::move(*this);
  }
  // Replaces the writer of this member.
  Field write_with(WriteFn write) && {
    write_ = std::move(write);
    return std::move(*this);
  }

  const std::string& key() const { return key_; }
  Presence presence() const { return presence_; }
  std::optional<std::string> read_into(R& record, const Value& v) const { return read_(record, v); }
  bool omitted(const R& record) const { return omit_ && omit_(record); }
  nlohmann::ordered_json write(const R& record) const { return write_(record); }

 private:
  std::string key_;
  Presence presence_;
  ReadFn read_;
  WriteFn write_;
  OmitFn omit_;
};

namespace detail {
template <class R, class T, class Rd>
Field<R> make_field(std::string key, Presence presence, T R::*member, Rd reader) {
  return Field<R>(
      std::move(key), presence,
      [member, reader = std::move(reader)](R& record, const Value& v) -> std::optional<std::string> {
        auto r = reader(v);
        if (!r) return std::move(r).error();
        record.*member = std::move(*r);
        return std::nullopt;
      },
      [member](const R& record) { return json::write(record.*member); });
}
}  // namespace detail

// A required member, read by type or by the given reader.
template <class R, class T>
Field<R> required(std::string key, T R::*member) {
  return detail::make_field(std::move(key), Presence::required, member, read<T>);
}
template <class R, class T, class Rd>
Field<R> required(std::string key, T R::*member, Rd reader) {
  return detail::make_field(std::move(key), Presence::required, member, std::move(reader));
}

// An optional member: a missing key or null gives none; `reader` reads the inner T.
template <class R, class T>
Field<R> optional(std::string key, std::optional<T> R::*member) {
  return detail::make_field(std::move(key), Presence::optional, member, read<std::optional<T>>);
}
template <class R, class T, class Rd>
Field<R> optional(std::string key, std::optional<T> R::*member, Rd reader) {
  return detail::make_field(std::move(key), Presence::optional, member,
                            [reader = std::move(reader)](const Value& v) { return read_optional(v, reader); });
}

// A member that keeps its default (the value in a default-constructed R) when the key is
// missing; a present value, null included, goes to the reader.
template <class R, class T>
Field<R> defaulted(std::string key, T R::*member) {
  return detail::make_field(std::move(key), Presence::defaulted, member, read<T>);
}
template <class R, class T, class Rd>
Field<R> defaulted(std::string key, T R::*member, Rd reader) {
  return detail::make_field(std::move(key), Presence::defaulted, member, std::move(reader));
}

// Which forms of a record a reader takes.
enum class Forms : unsigned char {
  object_or_array,  // the object of its keys, or the array of its values in declaration order
  object,           // the object only; an array is of the wrong type
};

// A record's reader and writer from one table of fields in declaration order. R must be
// default-constructible; its default member values are the defaults of defaulted fields.
template <class R>
class Record {
 public:
  Record(std::string name, std::vector<Field<R>> fields, Forms forms = Forms::object_or_array)
      : name_(std::move(name)), fields_(std::move(fields)), forms_(forms) {}

  const std::string& name() const { return name_; }
  const std::vector<Field<R>>& fields() const { return fields_; }

  // From an object: members in document order, unknown keys skipped, a known key seen twice
  // is "duplicate field `k`", the first failing value ends the read; then the first missing
  // required field in declaration order is "missing field `k`".
  // From an array (where the record takes that form): the field values in declaration order;
  // trailing defaulted fields may be left out.
  Result<R> read(const Value& v) const {
    R out{};
    if (v.is_object()) {
      std::vector<bool> seen(fields_.size(), false);
      for (const auto& [key, item] : v.as_object()) {
        const std::size_t i = index_of(key);
        if (i == fields_.size()) continue;
        if (seen[i]) return unexpected(duplicate_field(key));
        seen[i] = true;
        if (auto err = fields_[i].read_into(out, item)) return unexpected(std::move(*err));
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!seen[i] && fields_[i].presence() == Presence::required) return unexpected(missing_field(fields_[i].key()));
      }
      return out;
    }
    if (v.is_array() && forms_ == Forms::object_or_array) {
      const auto& items = v.as_array();
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i >= items.size()) {
          if (fields_[i].presence() == Presence::defaulted) continue;
          return unexpected(invalid_length(items.size(), "struct " + name_ + " with " +
                                                             std::to_string(fields_.size()) + " elements"));
        }
        if (auto err = fields_[i].read_into(out, items[i])) return unexpected(std::move(*err));
      }
      if (items.size() > fields_.size()) return unexpected(invalid_length(items.size(), "fewer elements in array"));
      return out;
    }
    return unexpected(invalid_type(v, "struct " + name_));
  }

  // Every field in declaration order, except those whose omit_when() holds.
  nlohmann::ordered_json write(const R& record) const {
    auto out = nlohmann::ordered_json::object();
    for (const auto& f : fields_) {
      if (!f.omitted(record)) out[f.key()] = f.write(record);
    }
    return out;
  }

  // This record's reader as a callable, for read_list / read_map / nested fields.
  auto reader() const {
    return [this](const Value& v) { return read(v); };
  }

 private:
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key() == key) return i;
    }
    return fields_.size();
  }

  std::string name_;
  std::vector<Field<R>> fields_;
  Forms forms_;
};

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
