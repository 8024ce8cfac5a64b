#include "ui/app/pure/rating_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

std::string rating_text(float rating) {
  if (std::isnan(rating)) return "NaN";
  if (std::isinf(rating)) return rating > 0 ? "inf" : "-inf";
  char buf[64];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(rating));
    if (std::strtof(buf, nullptr) == rating) break;
  }
  return buf;
}

}  // namespace app
