#pragma once

// Quick reading: a value taken from a parser of our choice wherever it reads exactly as read<T>
// (json_read.hpp) would read it; anything else is left to read<T>, which reads it or says why
// it cannot. The offline file's loader reads the usual file this way (simdjson).

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json_read.hpp"
#include "common/type_traits.hpp"

namespace common::json {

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

inline namespace MIREVEL_EXPECTED_ABI {

// Reads a T from a quick value: true when it was read, false when the exact reader must read it
// (or say why it cannot).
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
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().quick_read(in, out);
  } else {
    return false;
  }
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
