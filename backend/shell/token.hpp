#pragma once
// The random token that proves an IPC request comes from our own page.

#include <string>

#include "common/expected.hpp"

namespace shell {

// 32 bytes from getrandom(2) as 64 lowercase hexadecimal digits; an error when the system's
// generator fails.
common::Expected<std::string> random_token();

}  // namespace shell
