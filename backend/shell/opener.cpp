#include "backend/shell/opener.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "backend/shell/app.hpp"

namespace shell {

bool is_external_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "mailto" || scheme == "tel") return colon + 1 < url.size();
  if (scheme == "http" || scheme == "https") return url.substr(colon + 1).starts_with("//");
  return false;
}

bool OpenerPlugin::open_url(const std::string& url) {
  if (!is_external_url(url)) return false;
  // Control characters never belong in an address handed to another program.
  if (std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
#ifdef MIREVEL_TEST_HOOKS
  if (const char* log = std::getenv(kOpenedUrlsEnv); log && *log) {
    std::ofstream(log, std::ios::app) << url << '\n';
    return true;
  }
#endif
  return app_->platform().launch_uri(url);
}

bool OpenerPlugin::handle(std::string_view command, InvokeRequest& request) {
  if (command != "open_url") return false;
  auto args = nlohmann::json::parse(request.payload.bytes, nullptr, false);
  if (request.payload.raw || !args.is_object() || !args.contains("url") ||
      !args["url"].is_string()) {
    request.responder.reject("open_url needs a text `url`");
  } else if (!open_url(args["url"].get<std::string>())) {
    request.responder.reject("Not allowed to open url " + args["url"].get<std::string>());
  } else {
    request.responder.resolve("null");
  }
  return true;
}

}  // namespace shell
