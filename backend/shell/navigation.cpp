#include "backend/shell/navigation.hpp"

namespace shell {

NavigationVerdict decide_navigation(const IpcGate& gate, const NavigationAction& action,
                                    std::optional<std::string_view> sent) {
  if (action.uri.empty()) return NavigationVerdict::ignore;
  const bool own = gate.is_own_origin(action.origin);
  if (!action.new_window && sent && action.uri == *sent && own) return NavigationVerdict::follow;
  // The reader's own click with the primary button, as a plain click (Alt and Meta ask the
  // engine for something else), on a link out of the app. A link of the app's own origin is
  // the page's business, never the desktop's.
  if (action.cause == NavigationCause::link && action.user_gesture && action.mouse_button == 1 &&
      !action.alt_or_meta && !own)
    return NavigationVerdict::to_desktop;
  return NavigationVerdict::ignore;
}

}  // namespace shell
