#include "backend/commands/password.hpp"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <string>

namespace commands {

namespace {

constexpr std::size_t kBcryptLength = 60;  // "$2b$" "NN$" 22 salt + 31 hash characters

bool is_bcrypt_alphabet(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/';
}

// The shape of a bcrypt hash, checked before the hash goes anywhere near crypt.
bool well_formed_bcrypt(std::string_view s) {
  if (s.size() != kBcryptLength || !is_bcrypt_prefix(s)) return false;
  if (s[4] < '0' || s[4] > '9' || s[5] < '0' || s[5] > '9' || s[6] != '$') return false;
  const int cost = (s[4] - '0') * 10 + (s[5] - '0');
  if (cost < 4 || cost > 31) return false;
  for (std::size_t i = 7; i < s.size(); ++i) {
    if (!is_bcrypt_alphabet(s[i])) return false;
  }
  return true;
}

}  // namespace

bool is_bcrypt_prefix(std::string_view stored) {
  return stored.size() >= 4 &&
         (stored.starts_with("$2a$") || stored.starts_with("$2b$") || stored.starts_with("$2y$"));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

bool password_matches(std::string_view typed, std::string_view stored) {
  if (!is_bcrypt_prefix(stored)) return constant_time_equal(typed, stored);
  if (!well_formed_bcrypt(stored)) return false;
  // crypt reads C strings: a password with a NUL byte would be checked as its part before the
  // NUL, so "secret\0anything" would pass for "secret". No typed password holds one.
  if (typed.find('\0') != std::string_view::npos) return false;
  const std::string key(typed);
  const std::string setting(stored);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return false;
  return constant_time_equal(out, stored);
}

}  // namespace commands
