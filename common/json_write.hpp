#pragma once

// The one JSON value writer: any answered or stored value as a JSON value in nlohmann's library,
// the counterpart of read<T> (json_read.hpp). An absent optional and a float that is not finite
// are null; records are objects in the order of their tables.

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/json_read.hpp"
#include "common/json_value.hpp"
#include "common/type_traits.hpp"

namespace common::json {

inline namespace MIREVEL_EXPECTED_ABI {

template <class T>
nlohmann::ordered_json write(const T& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return to_nlohmann(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      return nlohmann::ordered_json(static_cast<std::int64_t>(value));
    } else {
      return nlohmann::ordered_json(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    const double d = static_cast<double>(value);
    return std::isfinite(d) ? nlohmann::ordered_json(d) : nlohmann::ordered_json(nullptr);
  } else if constexpr (common::is_optional<T>::value) {
    return value ? write(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (common::is_vector<T>::value) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write(item));
    return out;
  } else if constexpr (detail::HasRecord<T>) {
    return T::json_record().write(value);
  } else {
    static_assert(detail::always_false<T>, "no JSON writer for this type");
  }
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
