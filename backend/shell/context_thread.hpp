#pragma once
// Builds the application context (`run::inner`: the configuration, the package information,
// the permissions, the embedded asset table and the window icon) on a named thread of its own
// and joins it, before the application is built. The start-up order gives this thread a stack
// of 8 MiB, set through its pthread attributes whatever the default size of new threads; the
// main thread keeps its own stack.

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
