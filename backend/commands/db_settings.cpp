#include "backend/commands/db_settings.hpp"

#include <cstdlib>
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
  // The known secret first, in the forms it may take inside a message.
  if (const std::string_view info = user_info(connection); !info.empty()) {
    std::vector<std::string> secrets{std::string(info), common::percent_decode(info)};
    if (const std::size_t colon = info.find(':'); colon != std::string_view::npos) {
      secrets.push_back(std::string(info.substr(colon + 1)));
      secrets.push_back(common::percent_decode(info.substr(colon + 1)));
    }
    // A password with an unescaped '@': the driver ends the user information at the first '@'
    // and takes the rest of the password for the start of the host, which its messages quote
    // ("Failed to resolve 'rest@host'"). That rest goes with its '@', whatever its length.
    std::vector<std::string> host_parts;
    for (std::size_t at = info.find('@'); at != std::string_view::npos;
         at = info.find('@', at + 1)) {
      secrets.push_back(std::string(info.substr(0, at)));
      const std::string rest = std::string(info.substr(at + 1)) + "@";
      host_parts.push_back(rest);
      host_parts.push_back(common::percent_decode(rest));
    }
    for (const auto& s : secrets) {
      if (s.size() >= 3) common::replace_all(text, s, "***");
    }
    for (const auto& s : host_parts) common::replace_all(text, s, "");
  }
  // Then every "scheme://user:password@host" left in the text.
  for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t stop = text.find_first_of("/? \t\n\"'`,;", start);
    const std::size_t end = stop == std::string::npos ? text.size() : stop;
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start && at < end) text.erase(start, at + 1 - start);
  }
  return text;
}

}  // namespace commands::settings
