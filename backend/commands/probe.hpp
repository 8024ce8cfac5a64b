// Whether the network is reachable: one GET to the configured probe address.
#pragma once

#include <chrono>
#include <string>

namespace commands {

struct ProbeTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds total{10000};
};

// True exactly when `url` answers with a status from 200 to 299 (after redirects); every
// failure is false. The body is never read.
bool probe(const std::string& url, ProbeTimeouts timeouts = {});

// Body of `check_internet_connection`: probes the configured address (false when none is
// configured). Never fails.
bool check_internet_connection();

}  // namespace commands
