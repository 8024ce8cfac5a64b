#pragma once
// The random token that proves an IPC request comes from our own page.

#include <expected>
#include <string>

namespace shell {

// 32 bytes from getrandom(2) as 64 lowercase hexadecimal digits; an error when the system's
// generator fails.
std::expected<std::string, std::string> random_token();

}  // namespace shell
