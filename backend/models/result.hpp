#pragma once

// The result of a read: the value, or one error text.
//
// The back end builds with GCC 12, whose library has std::expected. The fuzzing build uses
// clang 14 on the same library, which hides <expected> from it; there a small stand-in with
// the same surface takes its place, so the reading code compiles unchanged in both.

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace models {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string error) {
  return std::unexpected<std::string>(std::move(error));
}

}  // namespace models

#else
#include <cstdlib>
#include <variant>

namespace models {

struct Failure {
  std::string error;
};

inline Failure failure(std::string error) { return Failure{std::move(error)}; }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() {
    if (!has_value()) std::abort();
    return std::get<0>(v_);
  }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

}  // namespace models
#endif
