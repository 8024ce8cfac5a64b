#pragma once
// Builds the application context on its own named thread with a large stack: the generated
// context is big enough that building it on a default stack is not safe.

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace shell {

inline constexpr std::size_t kContextStackBytes = 0x800000;  // 8 MiB

namespace detail {
// Runs `body` on a new thread named for the context, with `stack_bytes` of stack, and joins it.
// When the thread cannot be created, or `body` throws, writes the one-line message to standard
// error and exits with status 101.
void run_on_context_thread(const std::function<void()>& body, std::size_t stack_bytes);
}  // namespace detail

template <class F>
std::invoke_result_t<F> build_on_context_thread(F&& build,
                                                std::size_t stack_bytes = kContextStackBytes) {
  std::optional<std::invoke_result_t<F>> result;
  detail::run_on_context_thread([&] { result.emplace(std::forward<F>(build)()); }, stack_bytes);
  return std::move(*result);
}

}  // namespace shell
