#include "backend/shell/page_restarts.hpp"

namespace shell {

std::optional<std::chrono::milliseconds> PageRestarts::ended(Clock::time_point now) {
  if (loaded_ && now - *loaded_ >= kSettled) restarts_ = 0;
  // Until the page loads again, no second end can come; should one come, it counts too.
  loaded_.reset();
  if (restarts_ >= kWaits.size()) return std::nullopt;
  return kWaits[restarts_++];
}

}  // namespace shell
