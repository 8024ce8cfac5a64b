/*
 * Turns the application's constants into a Context, using two strict parsers that reject malformed
 * text instead of repairing it. The entry point fills a Config first, parses the development URL
 * and the version along the way, and returns the parser's message at the first failure. The
 * Context is assembled only once both have parsed, so a caller gets either a complete object or an
 * error.
 */
#include "backend/context/config.hpp"

#include <charconv>

#include "backend/context/context.hpp"
#include "backend/context/page_policy.hpp"
#include "backend/files/data_folder.hpp"

namespace context {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // Leading zeros are not allowed in version numbers.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so "2x" would give 2. Comparing end
  // with the end of the text rejects such leftovers, while ec reports overflow and text with no
  // leading digit, including "-1".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    constexpr std::string_view allowed =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
    if (part.empty() || part.find_first_not_of(allowed) != std::string_view::npos) return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot, start equals the text's size. substr still accepts that and yields an
    // empty part, which the next round rejects.
    start = dot + 1;
  }
}

}  // namespace

common::Expected<Url> parse_url(std::string_view text) {
  auto fail = [&] { return common::unexpected("invalid URL: " + std::string(text)); };
  size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return fail();
  Url url;
  url.scheme = std::string(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return fail();
  std::string_view rest = text.substr(colon + 3);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  size_t port_colon = authority.rfind(':');
  std::string_view host = authority;
  url.port = url.scheme == "https" ? 443 : 80;
  if (port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    auto port = parse_number(authority.substr(port_colon + 1));
    // The range is checked before the narrowing cast, because 65536 would otherwise wrap to 0.
    if (!port || *port == 0 || *port > 65535) return fail();
    url.port = static_cast<std::uint16_t>(*port);
  }
  // Tested after the port is split off, so that ":80" counts as having no host.
  if (host.empty()) return fail();
  url.host = std::string(host);
  return url;
}

common::Expected<SemVer> parse_semver(std::string_view text) {
  auto fail = [&] { return common::unexpected("invalid version: " + std::string(text)); };
  SemVer version;
  std::string_view core = text;
  // The build part is cut off before the dash is sought, since it may contain dashes itself.
  // "1.22.333-alpha.1+build-5" gives "build-5", then "alpha.1", and leaves "1.22.333" as the core.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build)) return fail();
    core = core.substr(0, plus);
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return fail();
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail();
    auto number = parse_number(core.substr(0, dot));
    if (!number) return fail();
    *parts[i] = *number;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  return version;
}

}  // namespace context

namespace run {

common::Expected<context::Context> inner() {
  using namespace context;
  Config config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(files::kAppIdentifier);
  // main_window() returns the front of this list, so it needs at least one entry.
  config.app.windows.push_back(WindowConfig{});
  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return common::unexpected(dev_url.error());
  config.build.dev_url = std::move(*dev_url);
  // Served with the page by the window and the development server alike (resolve_asset).
  config.security.csp = page_policy("/index.html");
  config.security.dev_csp = config.security.csp;
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.version_resource = {std::string(kProductName), std::string(kProductName),
                             std::string(kVersion), std::string(kVersion), "farwhist"};

  auto version = parse_semver(kVersion);
  if (!version) return common::unexpected(version.error());
  PackageInfo package{std::string(kProductName), std::move(*version), "Farwhist-chan",
                      "A reader for web novels and manga", "mirevel-app"};

  // Aggregate initialisation goes by position, so this order must follow the fields of Context;
  // the nullopt is app_icon.
  return Context{std::move(config), std::move(package), default_window_icon(),
                 std::nullopt,      embedded_assets(),  PermissionAuthority::resolved()};
}

}  // namespace run
