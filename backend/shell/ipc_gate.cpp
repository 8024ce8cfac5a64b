/*
 * Decides whether a call may reach the application's commands; admits() needs the token, the
 * origin and the frame all to pass.
 */
#include "backend/shell/ipc_gate.hpp"

#include <algorithm>

namespace shell {

bool same_secret(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR and the loop runs to the end: "abc" against "abd" leaves
  // `diff` at 7.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

IpcGate::IpcGate(std::string token, std::vector<std::string> origins)
    : token_(std::move(token)), origins_(std::move(origins)) {}

bool IpcGate::is_own_origin(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool IpcGate::origin_allowed(std::optional<std::string_view> origin) const {
  // An empty header is still a header, so it is compared like any other.
  return !origin || is_own_origin(*origin);
}

bool IpcGate::token_matches(std::optional<std::string_view> token) const noexcept {
  // An empty gate token would let an empty header through.
  return token && !token_.empty() && same_secret(*token, token_);
}

bool IpcGate::admits(const IpcCall& call) const {
  return token_matches(call.token) && origin_allowed(call.origin) && call.from_own_top_frame;
}

}  // namespace shell
