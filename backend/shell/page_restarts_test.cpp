/*
 * Drives PageRestarts with made-up time points, so no test has to sleep. waits_for plays the
 * window's part, calling loading and ended in turn over a list of page lives, and a table compares
 * the answers with the expected waits. The last test calls ended repeatedly after a single
 * loading.
 */
#include "backend/shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Waits = std::vector<std::optional<milliseconds>>;

// The waits that the ends of a page answer, each page ending `life` after its load and loaded
// again after the wait it was given, as the window does.
Waits waits_for(const std::vector<PageRestarts::Clock::duration>& lives) {
  PageRestarts restarts;
  PageRestarts::Clock::time_point now{};
  restarts.loading(now);
  Waits out;
  for (auto life : lives) {
    // A life counts from the latest load, because now has already moved past the wait before it.
    now += life;
    auto wait = restarts.ended(now);
    out.push_back(wait);
    if (!wait) continue;
    now += *wait;
    restarts.loading(now);
  }
  return out;
}

TEST(PageRestarts, APageThatKeepsEndingSoonComesBackLaterEachTimeThenStaysDown) {
  const auto soon = seconds(1);
  const auto stays_down = std::nullopt;
  struct Case {
    const char* what;
    std::vector<PageRestarts::Clock::duration> lives;
    Waits waits;
  };
  // A life of exactly 30 s resets the count, as the comparison includes the limit: the third end
  // of the fourth case waits 0 again. At 29.999 s, in the last case, the count stays at 1, so that
  // end waits 2000 and the next 8000.
  const Case cases[] = {
      {"one end, soon after the start", {soon}, {milliseconds(0)}},
      {"one end, long after the start", {seconds(600)}, {milliseconds(0)}},
      {"ends soon after each load",
       {soon, soon, soon, soon},
       {milliseconds(0), milliseconds(2000), milliseconds(8000), stays_down}},
      {"a page that settled starts the count again",
       {soon, soon, PageRestarts::kSettled, soon, soon, soon},
       {milliseconds(0), milliseconds(2000), milliseconds(0), milliseconds(2000),
        milliseconds(8000), stays_down}},
      {"settled just short of the limit still counts",
       {soon, PageRestarts::kSettled - milliseconds(1), soon, soon},
       {milliseconds(0), milliseconds(2000), milliseconds(8000), stays_down}},
  };
  for (const auto& c : cases) EXPECT_EQ(waits_for(c.lives), c.waits) << c.what;
}

TEST(PageRestarts, AnEndWithoutALoadBetweenCountsToo) {
  PageRestarts restarts;
  PageRestarts::Clock::time_point now{};
  restarts.loading(now);
  // This end comes 100 s after the load, so the count starts from 0. It also clears the load time,
  // so the 100 s gaps that follow have nothing to be measured from and reset nothing.
  EXPECT_EQ(restarts.ended(now + seconds(100)), milliseconds(0));
  EXPECT_EQ(restarts.ended(now + seconds(200)), milliseconds(2000));
  EXPECT_EQ(restarts.ended(now + seconds(300)), milliseconds(8000));
  EXPECT_EQ(restarts.ended(now + seconds(400)), std::nullopt);
}

}  // namespace
}  // namespace shell
