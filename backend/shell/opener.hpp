#pragma once
// The URL opener plug-in: hands web, mail and phone addresses to the desktop's default handler.

#include <string>
#include <string_view>

#include "backend/shell/plugin.hpp"

namespace shell {

// True for http:, https:, mailto: and tel: addresses (scheme in any letter case), the only ones
// the opener passes on.
bool is_external_url(std::string_view url);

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

  // Returns false for an address it does not pass on, or when launching failed.
  bool open_url(const std::string& url);
};

}  // namespace shell
