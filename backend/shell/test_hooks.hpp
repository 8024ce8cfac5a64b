#pragma once
// Switches that exist only in builds with the test hooks (MIREVEL_TEST_HOOKS); without them each
// is a constant that keeps the release behaviour.

#include <cstdlib>
#include <string_view>

namespace shell {

// MIREVEL_TEST_NO_PAGE_POLICY=1: the desktop window and the development server serve the UI's
// pages without their Content-Security-Policy, so that a test can show what the policy stops.
inline bool page_policy_off_for_tests() {
#ifdef MIREVEL_TEST_HOOKS
  const char* value = std::getenv("MIREVEL_TEST_NO_PAGE_POLICY");
  return value && std::string_view(value) == "1";
#else
  return false;
#endif
}

}  // namespace shell
