#pragma once

// A JSON document model for strict readers. Unlike nlohmann's DOM it keeps every object
// member in document order, duplicates included, so a record reader can refuse a repeated
// field; and it keeps the three number kinds apart, so an index reader can refuse 1.0.
// Tokenizing, UTF-8 validation and number parsing are nlohmann's (through its SAX interface).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace common::json {

enum class Kind : unsigned char {
  null,
  boolean,
  signed_int,    // a negative integer (int64)
  unsigned_int,  // a non-negative integer (uint64)
  floating,  // a number written with a fraction or exponent, or an integer too large for 64 bits
  string,
  array,
  object,
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;  // document order, duplicates kept

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) : v_(b) {}
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
      Value(I i) {
    // Non-negative integers are always UInt, whatever type they came from.
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_int() const noexcept { return kind() == Kind::signed_int; }
  bool is_uint() const noexcept { return kind() == Kind::unsigned_int; }
  bool is_integer() const noexcept { return is_int() || is_uint(); }
  bool is_float() const noexcept { return kind() == Kind::floating; }
  bool is_number() const noexcept { return is_integer() || is_float(); }
  bool is_string() const noexcept { return kind() == Kind::string; }
  bool is_array() const noexcept { return kind() == Kind::array; }
  bool is_object() const noexcept { return kind() == Kind::object; }

  // Accessors require the matching kind (std::bad_variant_access otherwise).
  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a double (integers rounded to the nearest double).
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The member's value, taking the last one when a key repeats (as a plain JSON parser would);
  // nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  // Turns every object (at every depth) into one with unique keys: each key stays where it
  // first appeared and takes the value given last, the way nlohmann's ordered_json parses.
  // n log n in the number of values, and walks without recursion.
  void collapse_duplicates();

  // Structural equality: same kinds, same member order, duplicates included.
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      v_{nullptr};
};

// nlohmann's ordered_json keeps one member per key: the value given last, at the position where
// the key first appeared. Floats that are not finite become null.
nlohmann::ordered_json to_nlohmann(const Value& v);
Value from_nlohmann(const nlohmann::ordered_json& j);
Value from_nlohmann(const nlohmann::json& j);

// Nesting deeper than this is refused by parse(), so that no recursive walk of a parsed
// document can exhaust the stack. The converters to and from nlohmann's DOM, comparison and
// destruction recurse, so every Value tree is kept within this depth.
inline constexpr std::size_t kMaxDepth = 128;

// No limit on the number of values (see parse()).
inline constexpr std::size_t kAnyNumberOfValues = static_cast<std::size_t>(-1);

// How parse() words its two bounds; is_bound_error() tells them from text that is not JSON.
inline constexpr std::string_view kTooDeep = "recursion limit exceeded";
inline constexpr std::string_view kTooManyValues = "more than ";
inline bool is_bound_error(std::string_view error) {
  return error.starts_with(kTooDeep) || error.starts_with(kTooManyValues);
}

namespace detail {
// Parses `text` into `out`; returns the error text on failure.
std::optional<std::string> parse_into(std::string_view text, Value& out, std::size_t max_values);
}  // namespace detail

inline namespace MIREVEL_EXPECTED_ABI {

// Parses one JSON text: a single value, optionally surrounded by spaces, tabs, line feeds and
// carriage returns. A byte-order mark is refused. Errors read like
// "expected value at line 1 column 1", "trailing characters at line 1 column 3",
// "EOF while parsing an object at line 3 column 1". A text of more than `max_values` values
// (containers, members and elements all count) is refused with
// "more than N values at line 1 column 7", at the first value past the limit.
inline Expected<Value> parse(std::string_view text, std::size_t max_values = kAnyNumberOfValues) {
  Value out;
  if (auto err = detail::parse_into(text, out, max_values)) return unexpected(std::move(*err));
  return out;
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
