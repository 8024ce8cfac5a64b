/*
 * Decides which addresses may leave the app and passes them to the platform. `handle` takes the
 * text out of the request and gives it to `open_url`, which checks the scope, then control
 * characters, and only then launches. A refusal and a failed launch both come back as false, and
 * the page gets the same rejection for either.
 */
#include "backend/shell/opener.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "backend/shell/app.hpp"
#include "common/text.hpp"

namespace shell {

bool opener_allows(const context::GlobalScope& scope, std::string_view url) {
  // A scheme means the same in any letter case: "HTTPS://…" is "https://…".
  std::string address(url);
  // "MAILTO:Ann@b" is matched as "mailto:Ann@b"; text without a colon is matched unchanged.
  if (auto colon = url.find(':'); colon != std::string_view::npos)
    address = common::ascii_lower(std::string(url.substr(0, colon))) += url.substr(colon);
  auto any = [&](const std::vector<context::ScopeValue>& values) {
    return std::ranges::any_of(values, [&](const context::ScopeValue& v) {
      return context::glob_matches(v.url, address);
    });
  };
  // A deny match wins over any allow match, and an empty allow list refuses everything.
  return !any(scope.deny) && any(scope.allow);
}

bool OpenerPlugin::open_url(const std::string& url) {
  if (!opener_allows(app_->context().opener_scope, url)) return false;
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
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends in the rejection below.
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
