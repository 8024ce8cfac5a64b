#pragma once

// Questions asked of a value's type where code turns values into JSON or back.

#include <optional>
#include <type_traits>
#include <vector>

namespace common {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace common
