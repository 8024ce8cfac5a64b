// Percent-decoding (RFC 3986) of URL parts.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Every "%XX" with two hexadecimal digits becomes its byte; anything else, a lone or malformed
// '%' included, is kept as it is. The result may be any bytes.
std::string percent_decode(std::string_view text);

}  // namespace common
