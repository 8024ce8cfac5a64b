// Checking a typed password against an account's stored password.
#pragma once

#include <string_view>

namespace commands {

// A stored text that starts with "$2a$", "$2b$" or "$2y$" is a bcrypt hash: the password is
// right only when bcrypt (cost and salt from the hash, the first 72 bytes of the password)
// reproduces it; a hash that cannot be read refuses every password. Any other stored text is
// compared with the password byte for byte. Both comparisons take the same time wherever the
// texts first differ.
bool password_matches(std::string_view typed, std::string_view stored);

// Whether the stored text takes the bcrypt path above (by its prefix alone).
bool is_bcrypt_prefix(std::string_view stored);

// Byte-for-byte equality whose time depends on the lengths only.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace commands
