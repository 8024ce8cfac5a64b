#include "backend/commands/db_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "common/percent.hpp"
#include "common/text.hpp"

namespace commands::settings {

namespace {

std::optional<std::string> read_variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The user information of a connection string: what stands between "://" and the last '@'
// before the host list ends.
std::string_view user_info(std::string_view connection) {
  const std::size_t scheme = connection.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t start = scheme + 3;
  std::size_t end = connection.find_first_of("/?", start);
  if (end == std::string_view::npos) end = connection.size();
  const std::size_t at = connection.rfind('@', end);
  if (at == std::string_view::npos || at < start) return {};
  return connection.substr(start, at - start);
}

// Whether the "://" at `separator` ends one of the schemes the driver reads.
bool names_database_scheme(std::string_view text, std::size_t separator) {
  const std::string_view head = text.substr(0, separator);
  return head.ends_with("mongodb") || head.ends_with("mongodb+srv");
}

}  // namespace

std::optional<std::string> default_connection_string() {
  return read_variable(kDefaultUriVariable);
}

std::optional<std::string> probe_url() {
  return read_variable(kProbeUrlVariable);
}

std::string no_default_connection_string() {
  return std::string("no default connection string is configured (set ") + kDefaultUriVariable +
         ")";
}

std::string scrub_credentials(std::string text, std::string_view connection) {
  // The known secrets first: of the connection string used and of the configured default, in
  // the forms they may take inside a message. The driver lower-cases the host names it quotes,
  // so they are matched in any letter case.
  std::vector<std::string> known{std::string(connection)};
  if (auto configured = default_connection_string(); configured && *configured != connection)
    known.push_back(std::move(*configured));
  for (const std::string& known_connection : known) {
    const std::string_view info = user_info(known_connection);
    if (info.empty()) continue;
    // User information and its password, as given and decoded.
    std::vector<std::string> secrets;
    auto add_user_info = [&secrets](std::string_view part) {
      secrets.push_back(std::string(part));
      secrets.push_back(common::percent_decode(part));
      if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
        secrets.push_back(std::string(part.substr(colon + 1)));
        secrets.push_back(common::percent_decode(part.substr(colon + 1)));
      }
    };
    add_user_info(info);
    // A password with an unescaped '@': the driver ends the user information at the first '@'
    // (quoting what it then takes for the password: 'Password "head" must not have ...') and
    // takes the rest for the start of the host, which its messages quote ("Failed to resolve
    // 'rest@host'"). That rest goes with its '@', whatever its length.
    std::vector<std::string> host_parts;
    for (std::size_t at = info.find('@'); at != std::string_view::npos;
         at = info.find('@', at + 1)) {
      add_user_info(info.substr(0, at));
      const std::string rest = std::string(info.substr(at + 1)) + "@";
      host_parts.push_back(rest);
      host_parts.push_back(common::percent_decode(rest));
    }
    // The longest first, so that no shorter one leaves the rest of a longer one behind.
    std::ranges::stable_sort(secrets, std::ranges::greater{},
                             [](const std::string& s) { return s.size(); });
    for (const auto& s : secrets) {
      if (s.size() >= 3) common::replace_all_ignoring_case(text, s, "***");
    }
    for (const auto& s : host_parts) common::replace_all_ignoring_case(text, s, "");
  }
  // Then the user information of any other connection string of the driver's own schemes.
  // Addresses of other schemes are text of the catalogue's own (a cover's or a page's address)
  // and stay as they are.
  for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    if (!names_database_scheme(text, scheme)) continue;
    const std::size_t start = scheme + 3;
    const std::size_t stop = text.find_first_of("/? \t\n\"'`,;", start);
    const std::size_t end = stop == std::string::npos ? text.size() : stop;
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start && at < end) text.erase(start, at + 1 - start);
  }
  return text;
}

}  // namespace commands::settings
