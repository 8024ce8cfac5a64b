/*
 * Holds either a result or the error that replaced it, so that a failure travels as a return
 * value. The fallback keeps both in one variant, with the success at index 0 and the error at
 * index 1, and its accessors go by that index. A failing function returns an Unexpected, whose
 * type steers construction to the error side; a plain value goes to the success side. value()
 * checks before it reads, while error(), * and -> rely on the caller having tested first. The
 * feature test at the end decides which implementation the shared names stand for.
 */
#pragma once

// common::Expected<T, E> is std::expected where the standard library has it (the C++23 back
// end) and a small compatible class elsewhere (C++20 builds, emscripten's older libc++).
// Write `common::unexpected(text)` for errors; it works with both.
//
// The two spellings are different types, so a C++20 and a C++23 translation unit must never
// share a non-template function whose signature mentions Expected: such code lives in headers,
// inside `inline namespace MIREVEL_EXPECTED_ABI`, which gives the two builds distinct names.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <version>

// The fallback, also usable (and tested) where std::expected exists.
namespace common::fallback {

// Marks a value as an error. Without the wrapper an Expected<std::string, std::string> could not
// tell a result from an error text, as both are strings.
template <class E>
class Unexpected {
 public:
  constexpr explicit Unexpected(E error) : error_(std::move(error)) {}
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

 private:
  E error_;
};

// Unlike std::bad_expected_access<E>, this carries no copy of the error, so a handler that needs
// the text must ask the Expected itself.
class BadExpectedAccess : public std::exception {
 public:
  const char* what() const noexcept override {
    return "bad access to Expected without expected value";
  }
};

namespace detail {
// Lets the value constructor of Expected step aside for an Unexpected of any error type.
template <class U>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<Unexpected<E>> : std::true_type {};
// Builds without exceptions end the program here, so value() does not return on an error in either
// build.
[[noreturn]] inline void bad_expected_access() {
#if defined(__cpp_exceptions)
  throw BadExpectedAccess();
#else
  std::terminate();
#endif
}
}  // namespace detail

template <class T, class E = std::string>
class Expected {
 public:
  using value_type = T;
  using error_type = E;

  constexpr Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}

  // Implicit, so a function can simply return its result. The exclusions keep this template from
  // taking over copies, in-place construction and errors when T is constructible from nearly
  // anything.
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Expected> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
           !detail::is_unexpected<std::remove_cvref_t<U>>::value &&
           std::is_constructible_v<T, U&&>) constexpr Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  // The wrapped type may differ from E as long as E can be built from it: unexpected("text") holds
  // a const char*, which becomes a std::string here.
  template <class G>
  requires std::is_constructible_v<E, const G&>
  constexpr Expected(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}

  template <class G>
  requires std::is_constructible_v<E, G&&>
  constexpr Expected(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  // Builds T in place from the arguments, so T need not be movable for this.
  template <class... Args>
  constexpr explicit Expected(std::in_place_t, Args&&... args)
      : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & {
    check();
    return *std::get_if<0>(&v_);
  }
  constexpr const T& value() const& {
    check();
    return *std::get_if<0>(&v_);
  }
  constexpr T&& value() && {
    check();
    return std::move(*std::get_if<0>(&v_));
  }

  // Precondition: has_value() is false. On a success get_if gives null, and dereferencing that is
  // undefined. The * and -> operators have the opposite precondition.
  constexpr E& error() & noexcept { return *std::get_if<1>(&v_); }
  constexpr const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&v_)); }

  constexpr T& operator*() & noexcept { return *std::get_if<0>(&v_); }
  constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&v_); }
  constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }
  constexpr T* operator->() noexcept { return std::get_if<0>(&v_); }
  constexpr const T* operator->() const noexcept { return std::get_if<0>(&v_); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  // On a temporary the held value is moved out instead of copied. The argument is evaluated by the
  // caller even when it is not used.
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  constexpr void check() const {
    if (!has_value()) detail::bad_expected_access();
  }
  // Reached by index, never by type, because T and E may be the same type.
  std::variant<T, E> v_;
};

// Success without a value: std::monostate fills index 0, so the index test works as in the primary
// template.
template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr Expected() noexcept : v_(std::in_place_index<0>) {}

  template <class G>
  requires std::is_constructible_v<E, const G&>
  constexpr Expected(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}

  template <class G>
  requires std::is_constructible_v<E, G&&>
  constexpr Expected(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Nothing to return, but still worth calling: it raises the bad access when an error is held,
  // which operator* does not.
  constexpr void value() const {
    if (!has_value()) detail::bad_expected_access();
  }
  constexpr void operator*() const noexcept {}

  constexpr E& error() & noexcept { return *std::get_if<1>(&v_); }
  constexpr const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace common::fallback

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L

#include <expected>

// Names the inline namespace, so it must be defined before any header opens one with it; including
// this header first ensures that.
#define MIREVEL_EXPECTED_ABI std_expected

namespace common {

template <class T, class E = std::string>
using Expected = std::expected<T, E>;

template <class E>
using Unexpected = std::unexpected<E>;

// Decaying turns a string literal's array type into const char*, which can be stored, and drops
// references, so the error is held by value.
template <class E>
constexpr std::unexpected<std::decay_t<E>> unexpected(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace common

#else

#define MIREVEL_EXPECTED_ABI own_expected

namespace common {

template <class T, class E = std::string>
using Expected = fallback::Expected<T, E>;

template <class E>
using Unexpected = fallback::Unexpected<E>;

// Same call and same decay as in the other branch, so callers compile unchanged with either
// implementation.
template <class E>
constexpr fallback::Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return fallback::Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace common

#endif
