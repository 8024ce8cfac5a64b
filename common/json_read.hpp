#pragma once

// Strict readers from common::json::Value, and a record table that gives each record one
// declaration for its reader and its writers (to a JSON value, and straight to JSON text), and
// for a quick reader of text that is in the usual form.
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

// ---- JSON text and quick reading ------------------------------------------------------------

// Where a value is written as JSON text as it is walked, with no JSON value built first. The
// writer lays the text out (compact or indented) and escapes its strings; element() comes before
// each element of an array, key() before each member of an object.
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

// A JSON value for a quick reader, which takes a value only where it reads it exactly as read<T>
// would: each call is false for a value of another kind, and the value is then left to read<T>.
class QuickValue {
 public:
  virtual ~QuickValue() = default;
  virtual bool is_null() = 0;
  virtual bool string(std::string& out) = 0;
  virtual bool boolean(bool& out) = 0;
  // A number written without fraction or exponent, within the range of the type.
  virtual bool integer(std::int64_t& out) = 0;
  virtual bool unsigned_integer(std::uint64_t& out) = 0;
  virtual bool number(double& out) = 0;  // any number
  // Calls `each` for each element or member in turn; false when the value is of another kind or
  // as soon as `each` is.
  virtual bool elements(const std::function<bool(QuickValue&)>& each) = 0;
  virtual bool members(const std::function<bool(std::string_view key, QuickValue&)>& each) = 0;
};

// A JSON value built by nlohmann's library, walked into `out`.
inline void write_text(TextWriter& out, const nlohmann::ordered_json& j) {
  using Type = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case Type::object:
      out.begin_object();
      for (const auto& [key, item] : j.items()) {
        out.key(key);
        write_text(out, item);
      }
      out.end_object();
      break;
    case Type::array:
      out.begin_array();
      for (const auto& item : j) {
        out.element();
        write_text(out, item);
      }
      out.end_array();
      break;
    case Type::string:
      out.string(j.get_ref<const std::string&>());
      break;
    case Type::boolean:
      out.boolean(j.get<bool>());
      break;
    case Type::number_integer:
      out.integer(j.get<std::int64_t>());
      break;
    case Type::number_unsigned:
      out.unsigned_integer(j.get<std::uint64_t>());
      break;
    case Type::number_float: {
      const double d = j.get<double>();
      if (std::isfinite(d)) {
        out.number(d);
      } else {
        out.null();
      }
      break;
    }
    default:
      out.null();
      break;
  }
}

// Writes a T as JSON text, the counterpart of write<T> (the same keys, order and values; the
// writer chooses the digits of a floating-point number). Types that write() knows only through
// a JSON value go through one.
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
  } else if constexpr (detail::TextKeyedMap<T>) {
    out.begin_object();
    for (const auto& [key, item] : value) {
      out.key(key);
      write_text(out, item);
    }
    out.end_object();
  } else if constexpr (detail::HasRecord<T>) {
    T::json_record().write_text(value, out);
  } else {
    write_text(out, write(value));
  }
}

// Reads a T from a quick value: true when it was read, false when the exact reader must read it
// (or say why it cannot). The counterpart of read<T> for the types it takes.
template <class T>
bool quick_read(QuickValue& in, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return in.string(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return in.boolean(out);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t n;
      if (!in.integer(n) || n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
        return false;
      out = static_cast<T>(n);
    } else {
      std::uint64_t n;
      if (!in.unsigned_integer(n) || n > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(n);
    }
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    double d;
    if (!in.number(d)) return false;
    out = static_cast<T>(d);
    return true;
  } else if constexpr (common::is_optional<T>::value) {
    if (in.is_null()) {
      out.reset();
      return true;
    }
    return quick_read(in, out.emplace());
  } else if constexpr (common::is_vector<T>::value) {
    out.clear();
    return in.elements([&](QuickValue& item) { return quick_read(item, out.emplace_back()); });
  } else if constexpr (detail::TextKeyedMap<T>) {
    out = T();
    return in.members([&](std::string_view key, QuickValue& item) {
      typename T::mapped_type value{};
      if (!quick_read(item, value)) return false;
      out.insert_or_assign(std::string(key), std::move(value));
      return true;
    });
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().quick_read(in, out);
  } else {
    return false;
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

  // What a member of a known type adds: its text written straight from the member, element by
  // element for a list, and its quick read (none when the member has a reader of its own).
  struct Typed {
    std::function<void(const R&, TextWriter&)> text;
    std::function<std::size_t(const R&)> list_size;                   // lists only
    std::function<void(const R&, std::size_t, TextWriter&)> element;  // lists only
    std::function<bool(R&, QuickValue&)> quick;
  };

  // A member whose text goes through its JSON value, and which is never read quickly.
  Field(std::string key, Presence presence, ReadFn read, WriteFn write)
      : key_(std::move(key)), presence_(presence), read_(std::move(read)), write_(std::move(write)) {}
  Field(std::string key, Presence presence, ReadFn read, WriteFn write, Typed typed)
      : Field(std::move(key), presence, std::move(read), std::move(write)) {
    typed_ = std::move(typed);
  }

  // The writer leaves the key out when `omit` holds (e.g. an empty password).
  Field omit_when(OmitFn omit) && {
    omit_ = std::move(omit);
    return std::move(*this);
  }
  // Replaces the writer of this member (its text then goes through the JSON value it gives).
  Field write_with(WriteFn write) && {
    write_ = std::move(write);
    typed_.text = nullptr;
    typed_.list_size = nullptr;
    typed_.element = nullptr;
    return std::move(*this);
  }

  const std::string& key() const { return key_; }
  Presence presence() const { return presence_; }
  std::optional<std::string> read_into(R& record, const Value& v) const { return read_(record, v); }
  bool omitted(const R& record) const { return omit_ && omit_(record); }
  nlohmann::ordered_json write(const R& record) const { return write_(record); }

  void write_text(const R& record, TextWriter& out) const {
    if (typed_.text) {
      typed_.text(record, out);
    } else {
      json::write_text(out, write_(record));
    }
  }
  // A list member's length (none for other members), and its elements one at a time, so that
  // a long list can be written in steps.
  std::optional<std::size_t> list_size(const R& record) const {
    if (!typed_.list_size) return std::nullopt;
    return typed_.list_size(record);
  }
  void write_element(const R& record, std::size_t index, TextWriter& out) const {
    typed_.element(record, index, out);
  }
  bool quick_read_into(R& record, QuickValue& in) const {
    return typed_.quick && typed_.quick(record, in);
  }

 private:
  std::string key_;
  Presence presence_;
  ReadFn read_;
  WriteFn write_;
  OmitFn omit_;
  Typed typed_;
};

namespace detail {
// `by_type`: the member is read by read<T>, so its quick read is quick_read<T>.
template <class R, class T, class Rd>
Field<R> make_field(std::string key, Presence presence, T R::*member, Rd reader, bool by_type) {
  typename Field<R>::Typed typed;
  typed.text = [member](const R& record, TextWriter& out) {
    json::write_text(out, record.*member);
  };
  if constexpr (common::is_vector<T>::value) {
    typed.list_size = [member](const R& record) { return (record.*member).size(); };
    typed.element = [member](const R& record, std::size_t index, TextWriter& out) {
      json::write_text(out, (record.*member)[index]);
    };
  }
  if (by_type) {
    typed.quick = [member](R& record, QuickValue& in) {
      return json::quick_read(in, record.*member);
    };
  }
  return Field<R>(
      std::move(key), presence,
      [member, reader = std::move(reader)](R& record,
                                           const Value& v) -> std::optional<std::string> {
        auto r = reader(v);
        if (!r) return std::move(r).error();
        record.*member = std::move(*r);
        return std::nullopt;
      },
      [member](const R& record) { return json::write(record.*member); }, std::move(typed));
}
}  // namespace detail

// A required member, read by type or by the given reader.
template <class R, class T>
Field<R> required(std::string key, T R::*member) {
  return detail::make_field(std::move(key), Presence::required, member, read<T>, true);
}
template <class R, class T, class Rd>
Field<R> required(std::string key, T R::*member, Rd reader) {
  return detail::make_field(std::move(key), Presence::required, member, std::move(reader), false);
}

// An optional member: a missing key or null gives none; `reader` reads the inner T.
template <class R, class T>
Field<R> optional(std::string key, std::optional<T> R::*member) {
  return detail::make_field(std::move(key), Presence::optional, member, read<std::optional<T>>,
                            true);
}
template <class R, class T, class Rd>
Field<R> optional(std::string key, std::optional<T> R::*member, Rd reader) {
  return detail::make_field(
      std::move(key), Presence::optional, member,
      [reader = std::move(reader)](const Value& v) { return read_optional(v, reader); }, false);
}

// A member that keeps its default (the value in a default-constructed R) when the key is
// missing; a present value, null included, goes to the reader.
template <class R, class T>
Field<R> defaulted(std::string key, T R::*member) {
  return detail::make_field(std::move(key), Presence::defaulted, member, read<T>, true);
}
template <class R, class T, class Rd>
Field<R> defaulted(std::string key, T R::*member, Rd reader) {
  return detail::make_field(std::move(key), Presence::defaulted, member, std::move(reader), false);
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

  // The same object as write(), as JSON text.
  void write_text(const R& record, TextWriter& out) const {
    out.begin_object();
    for (const auto& f : fields_) {
      if (f.omitted(record)) continue;
      out.key(f.key());
      f.write_text(record, out);
    }
    out.end_object();
  }

  // The object form only, each known key once, every required one present, each value read
  // quickly; false for anything else (an unknown key too), which read() then reads or refuses.
  bool quick_read(QuickValue& in, R& out) const {
    if (fields_.size() > 64) return false;  // the keys seen are one 64-bit mask
    // What the member callback needs, behind one pointer: a callback that captures no more
    // than that is held inside the std::function, without a heap block for each record read.
    struct Reading {
      const Record& record;
      R& out;
      std::uint64_t seen = 0;
    } reading{*this, out};
    const bool read_all = in.members([r = &reading](std::string_view key, QuickValue& item) {
      const std::size_t i = r->record.index_of(key);
      if (i == r->record.fields_.size() || (r->seen >> i & 1) != 0) return false;
      r->seen |= std::uint64_t{1} << i;
      return r->record.fields_[i].quick_read_into(r->out, item);
    });
    const std::uint64_t seen = reading.seen;
    if (!read_all) return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if ((seen >> i & 1) == 0 && fields_[i].presence() == Presence::required) return false;
    }
    return true;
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
