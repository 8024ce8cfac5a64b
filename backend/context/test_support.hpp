/*
 * Finds embedded UI assets whose names change between builds and computes hashes and integrity
 * strings to compare with. The loader, module and style helpers all go through one search by
 * prefix and suffix.
 */
#pragma once
// Helpers shared by this folder's tests.
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/context/assets.hpp"
#include "backend/files/read_file.hpp"
#include "common/base64.hpp"

namespace context::testing {

// Returns the raw hash bytes, which may include zeros, so the string is built with the length that
// EVP_Digest reports.
inline std::string digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

inline std::string sha384_integrity(std::string_view bytes) {
  return "sha384-" + common::base64_encode(digest(EVP_sha384(), bytes));
}

// The table key that starts with `prefix` and ends with `suffix` (the tagged names change with
// every UI build).
inline std::string key_like(std::string_view prefix, std::string_view suffix) {
  // Exactly 16 characters must lie between prefix and suffix, which also keeps the two from
  // overlapping. The first match wins.
  for (const AssetEntry& entry : embedded_assets())
    if (entry.key.starts_with(prefix) && entry.key.ends_with(suffix) &&
        entry.key.size() == prefix.size() + 16 + suffix.size())
      return std::string(entry.key);
  // No match gives an empty key, not a failure, so callers have to check for it.
  return {};
}

inline std::string loader_key() {
  return key_like("/mirevel-app-ui-", ".js");
}
inline std::string module_key() {
  return key_like("/mirevel-app-ui-", "_bg.wasm");
}
inline std::string style_key() {
  return key_like("/styles-", ".css");
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto bytes = files::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace context::testing
