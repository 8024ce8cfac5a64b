#pragma once
// When a window loads its page again after the page's web process ended (a crash, the memory
// limit, a kill, or the window itself, when the process stopped answering). A page that had lived a
// while comes back at once. One that ends again soon after its load comes back later each time, and
// after a few such ends in a row it stays down: a page that cannot live must not keep the machine
// busy starting processes for it.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace shell {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // A page that ends later than this after its load had settled: its end starts a new count.
  static constexpr Clock::duration kSettled = std::chrono::seconds(30);
  // The wait before each load again since the page last settled; one more end, and it stays
  // down.
  static constexpr std::array<std::chrono::milliseconds, 3> kWaits{std::chrono::milliseconds(0),
                                                                   std::chrono::milliseconds(2000),
                                                                   std::chrono::milliseconds(8000)};

  // A page whose web process has not answered the window for this long is taken for lost: the
  // window ends the process, and the page comes back as after any other end. Far longer than
  // any document takes to show; a script or a style that never finishes would hold it forever.
  static constexpr std::chrono::seconds kUnanswered{15};

  // The window loads its page at `now`.
  void loading(Clock::time_point now) { loaded_ = now; }
  // The page's web process ended at `now`: how long to wait before loading the page again, or
  // nothing when it stays down.
  std::optional<std::chrono::milliseconds> ended(Clock::time_point now);

 private:
  std::optional<Clock::time_point> loaded_;
  std::size_t restarts_ = 0;  // since the page last settled
};

}  // namespace shell
