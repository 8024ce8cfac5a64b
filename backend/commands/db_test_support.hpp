// Helpers for the database command tests.
#pragma once

#include <crypt.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "backend/commands/answer.hpp"
#include "backend/files/test_support.hpp"
#include "common/expected.hpp"
#include "common/json_write.hpp"

namespace commands::testing {

using files::testing::ScopedEnv;

// A connection string of a loopback port where nothing listens, with a short selection time-out.
inline const std::string& unreachable_uri() {
  static const std::string uri =
      "mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=300&connectTimeoutMS=300";
  return uri;
}

// A bcrypt hash of `password` with the given prefix ("$2a$", "$2b$", "$2y$") at the lowest cost.
inline std::string bcrypt_hash(const std::string& password, const std::string& prefix = "$2b$") {
  auto data = std::make_unique<crypt_data>();
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix.c_str(), 4, nullptr, 0, setting, sizeof setting) == nullptr)
    return {};
  const char* out = crypt_rn(password.c_str(), setting, data.get(), sizeof(crypt_data));
  return out != nullptr && out[0] != '*' ? std::string(out) : std::string();
}

// A body's answer as the registry writes it (a value through the one writer, JSON text the body
// wrote as it is, null for none), or "error: " and the error text.
template <class T>
std::string answer_text(const common::Expected<T>& a) {
  if (!a) return "error: " + a.error();
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (requires { a->text; }) {
    return a->text;
  } else {
    return common::json::write(*a).dump();
  }
}

}  // namespace commands::testing
