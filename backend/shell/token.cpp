/*
 * Fills a 32-byte buffer from the kernel's generator, in as many calls as that takes, then
 * hex-encodes it.
 */
#include "backend/shell/token.hpp"

#include "common/expected.hpp"
#include "common/hex.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace shell {

common::Expected<std::string> random_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // A signal cut the call short before it gave bytes; `filled` is unchanged, so the same range
      // is requested again.
      if (errno == EINTR) continue;
      return common::unexpected(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  common::append_hex(out, bytes);
  return out;
}

}  // namespace shell
