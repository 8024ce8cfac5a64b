// Settings of the installation that the database commands and the probe read when they run,
// and the scrubbing that keeps a connection string's secret out of every text we answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace commands::settings {

// Environment variables that hold the settings (see README.md, "Settings").
inline constexpr const char* kDefaultUriVariable = "MIREVEL_MONGODB_URI";
inline constexpr const char* kProbeUrlVariable = "MIREVEL_PROBE_URL";

// The configured default connection string, or nothing when it is unset or empty.
std::optional<std::string> default_connection_string();
// The configured probe address, or nothing when it is unset or empty.
std::optional<std::string> probe_url();

// The reason given when a command falls back to the default and none is configured.
std::string no_default_connection_string();

// Removes from `text` the user information of `connection` and of the configured default
// connection string, as given and percent-decoded and in any letter case (a password with an
// unescaped '@' is covered too: what follows such an '@' is quoted by the driver as part of a
// host name), and the `user:password@` of any other "mongodb://" or "mongodb+srv://" string,
// so that an error text can be answered without a secret. Everything else, addresses of other
// schemes with a user part included, stays as it came.
std::string scrub_credentials(std::string text, std::string_view connection = {});

}  // namespace commands::settings
