#pragma once
// A process that ends with _Exit (so that no static destructor runs under a thread that may
// still be busy) skips the leak check that LeakSanitizer runs at exit. In a build with
// AddressSanitizer it asks for that check here instead, just before: a leak ends the process
// with status 1 and LeakSanitizer's report on standard error. Elsewhere this does nothing.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define MIREVEL_LEAK_CHECK 1
#endif

namespace shell {

inline void check_for_leaks() {
#ifdef MIREVEL_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

}  // namespace shell
