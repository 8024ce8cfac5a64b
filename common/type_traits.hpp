#pragma once

// Questions asked of a value's type where code turns values into JSON or back, and of the
// members a table of a record names.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

// Whether T is Template<...> of some arguments.
template <class T, template <class...> class Template>
struct is_instance_of : std::false_type {};
template <template <class...> class Template, class... A>
struct is_instance_of<Template<A...>, Template> : std::true_type {};

template <class T>
using is_optional = is_instance_of<T, std::optional>;
template <class T>
using is_vector = is_instance_of<T, std::vector>;

namespace detail {
// Stands for a value of any type in an initializer (never evaluated).
struct AnyMember {
  template <class T>
  operator T&() const&& noexcept;
  template <class T>
  operator T&&() const&& noexcept;
};
template <class T, std::size_t... I>
constexpr bool initializes_with(std::index_sequence<I...>) {
  return requires {
    T{(void(I), AnyMember{})...};
  };
}
}  // namespace detail

// The number of initializers the aggregate T takes: one for each base class (an empty one too),
// then one for each member. For T without base classes, the number of its members, so that a
// table of its members can be held to it at compile time.
template <class T, std::size_t N = 0>
consteval std::size_t member_count() {
  static_assert(std::is_aggregate_v<T>, "member_count needs an aggregate");
  if constexpr (!detail::initializes_with<T>(std::make_index_sequence<N + 1>{})) {
    return N;
  } else {
    return member_count<T, N + 1>();
  }
}

namespace detail {
template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}
}  // namespace detail

// Whether each of the member pointers names a member that no other one names: the check of a
// table that must name each member of its record exactly once.
template <class... M>
constexpr bool each_named_once(M... members) {
  return ([&](auto member) {
    std::size_t named = 0;
    ((named += detail::same_member(member, members)), ...);
    return named == 1;
  }(members) &&
          ...);
}

}  // namespace common
