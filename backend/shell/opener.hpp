#pragma once
// The URL opener plug-in: hands web, mail and phone addresses to the desktop's default handler.

#include <string>
#include <string_view>

#include "backend/context/permissions.hpp"
#include "backend/shell/plugin.hpp"

namespace shell {

// Whether the opener may hand `url` to the desktop: it matches an allow value of the opener's
// scope (the application's global scope under `opener`: web, mail and phone addresses) and no
// deny value. The scheme matches in any letter case, the rest as written.
bool opener_allows(const context::GlobalScope& scope, std::string_view url);

#ifdef MIREVEL_TEST_HOOKS
// Test builds only: when set, names a file that opened addresses are appended to, one a line,
// instead of launching anything.
inline constexpr const char* kOpenedUrlsEnv = "MIREVEL_TEST_OPENED_URLS";
#endif

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // plugin:opener|open_url {"url": "..."}; any other address is refused.
  bool handle(std::string_view command, InvokeRequest& request) override;

  // Hands `url` to the desktop's default handler, when the scope allows it and it holds no
  // control character. Returns false for an address it does not pass on, or when launching
  // failed.
  bool open_url(const std::string& url);
};

}  // namespace shell
