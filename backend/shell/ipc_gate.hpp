#pragma once
// Who may call the application's commands. One rule for every door the page calls through (the
// window's web view and the development server): the call carries the token, its Origin header
// is absent or one of the door's own origins, and it comes from the top frame of a page of ours.
// Each door says where a call comes from; the rule is decided here.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// Equal texts, in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) noexcept;

// Sent with every answer of a door that serves its pages over HTTP, errors included: no page of
// another origin may frame ours. A page on another port of the same host is the same site to a
// browser, so a cookie would go along into the frame.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kFrameGuardHeaders{{
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
}};

// One call as its door sees it.
struct IpcCall {
  // The request's Origin header, when it has one. A browser sends it with every cross-origin
  // request, so a call without one comes from a page of the door's own origin, or from a tool
  // that has no page.
  std::optional<std::string_view> origin;
  // The token the call carries, when it carries one.
  std::optional<std::string_view> token;
  // The call comes from the top frame of a page on one of the gate's origins. The window knows
  // its views and the page each shows; a door that serves over HTTP frames nothing and lets no
  // other page frame its pages (kFrameGuardHeaders), so it has only the Origin header to go by.
  bool from_own_top_frame = false;
};

class IpcGate {
 public:
  // `token` is the secret a call must carry (never empty); `origins` are the door's own
  // ("scheme://host" or "scheme://host:port").
  IpcGate(std::string token, std::vector<std::string> origins);

  const std::string& token() const { return token_; }
  // `origin` is one of the gate's, byte for byte: the one decision of what is our own origin,
  // for the Origin header here and for the addresses the window's scheme and navigation see.
  bool is_own_origin(std::string_view origin) const;
  // An Origin header that is absent or names one of the gate's origins.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  // `token` is the gate's token; compared in constant time.
  bool token_matches(std::optional<std::string_view> token) const noexcept;
  // The whole rule: the token, an allowed Origin, and our own top frame.
  bool admits(const IpcCall& call) const;

 private:
  std::string token_;
  std::vector<std::string> origins_;
};

}  // namespace shell
