// The default window icon: an open book on a rounded blue square, drawn at compile time so the
// pixels live in constant data.
#include <array>
#include <cstdint>

#include "backend/context/config.hpp"

namespace context {
namespace {

constexpr int kSize = 128;

constexpr bool in_rounded_square(int x, int y) {
  constexpr int lo = 4, hi = kSize - 5, r = 24;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
  int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Two pages whose top edges dip towards the spine.
constexpr int page_shade(int x, int y) {
  int d = x < 64 ? 62 - x : x - 66;  // distance from the spine
  if (d < 0 || d > 38) return 0;
  int top = 40 - d / 6;
  int bottom = 92 - d / 6;
  if (y < top || y > bottom) return 0;
  bool line = d >= 8 && d <= 30 && (y - top) % 10 == 9 && y < bottom - 6;
  if (line) return 3;
  return x < 64 ? 1 : 2;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      if (in_rounded_square(x, y)) {
        r = 0x39, g = 0x6c, b = 0xd8, a = 0xff;
        switch (page_shade(x, y)) {
          case 1:
            r = g = b = 0xff;
            break;
          case 2:
            r = g = b = 0xe8;
            break;
          case 3:
            r = 0x39, g = 0x6c, b = 0xd8;
            break;
          default:
            break;
        }
      }
      std::size_t i = static_cast<std::size_t>(y * kSize + x) * 4;
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
      px[i + 3] = a;
    }
  }
  return px;
}

constexpr auto kPixels = draw();
static_assert(kPixels.size() == 65536);

}  // namespace

Icon default_window_icon() {
  return Icon{kPixels, kSize, kSize};
}

}  // namespace context
