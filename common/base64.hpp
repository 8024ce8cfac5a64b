#pragma once

#include <span>
#include <string>
#include <string_view>

namespace common {

// Standard Base64 alphabet with '=' padding and no line breaks.
std::string base64_encode(std::span<const unsigned char> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace common
