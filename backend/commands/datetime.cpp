#include "backend/commands/datetime.hpp"

#include <cstdio>

namespace commands {

namespace {

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's algorithm).
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {m <= 2 ? y + 1 : y, m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::string datetime_text(std::int64_t millis) {
  const std::int64_t days = floor_div(millis, 86'400'000);
  const std::int64_t ms_of_day = millis - days * 86'400'000;
  const Civil c = civil_from_days(days);
  if (c.year < -9999 || c.year > 9999) return std::to_string(millis);

  const auto ms = static_cast<unsigned>(ms_of_day % 1000);
  const auto secs = static_cast<unsigned>(ms_of_day / 1000);
  char frac[4];
  std::snprintf(frac, sizeof frac, "%03u", ms);
  int frac_len = 3;
  while (frac_len > 1 && frac[frac_len - 1] == '0') --frac_len;

  char buf[64];
  const std::int64_t abs_year = c.year < 0 ? -c.year : c.year;
  std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u %u:%02u:%02u.%.*s +00:00:00",
                c.year < 0 ? "-" : "", static_cast<long long>(abs_year), c.month, c.day,
                secs / 3600, secs / 60 % 60, secs % 60, frac_len, frac);
  return buf;
}

}  // namespace commands
