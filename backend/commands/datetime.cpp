/*
 * Writes a millisecond count as UTC calendar text, splitting it into a day and the time within
 * that day, or as the plain number when it falls outside the covered years.
 */
#include "backend/commands/datetime.hpp"

#include <chrono>
#include <cstdio>

namespace commands {

namespace {

namespace chrono = std::chrono;
using Millis = chrono::sys_time<chrono::milliseconds>;

// The instants the text form covers: from the first millisecond of the year -9999 to the last
// of the year 9999.
constexpr Millis kFirst{chrono::sys_days{chrono::year{-9999} / 1 / 1}};
constexpr Millis kLast{chrono::sys_days{chrono::year{10000} / 1 / 1} - chrono::milliseconds{1}};

}  // namespace

std::string datetime_text(std::int64_t millis) {
  const Millis instant{chrono::milliseconds{millis}};
  if (instant < kFirst || instant > kLast) return std::to_string(millis);
  // Rounds down, not towards zero, so the time of day is never negative: -1 falls on 1969-12-31 at
  // 23:59:59.999.
  const auto day = chrono::floor<chrono::days>(instant);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss time{instant - day};

  char frac[4];
  std::snprintf(frac, sizeof frac, "%03u", static_cast<unsigned>(time.subseconds().count()));
  // Drops trailing zeros but keeps one digit: "120" becomes "12", "007" stays, "000" becomes "0".
  int frac_len = 3;
  while (frac_len > 1 && frac[frac_len - 1] == '0') --frac_len;

  const int year = static_cast<int>(date.year());
  char buf[64];
  // The sign is written separately because %04d would count it in the width and turn year -1 into
  // "-001".
  std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02u %u:%02u:%02u.%.*s +00:00:00",
                year < 0 ? "-" : "", year < 0 ? -year : year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
                static_cast<unsigned>(time.minutes().count()),
                static_cast<unsigned>(time.seconds().count()), frac_len, frac);
  return buf;
}

}  // namespace commands
