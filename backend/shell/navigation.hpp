#pragma once
// Where a window's web view may go. The window shows the app's own page and nothing else: its
// top frame goes only where the window itself sends it, and every other navigation is ignored,
// whatever asks for it (a link in a document the page shows, a script, history, a reload, a
// form, a frame). A link that the reader clicks to an address outside the app goes to the
// desktop instead, if the opener lets it through. Each platform gathers the facts of a
// navigation; the rule is decided here.

#include <optional>
#include <string_view>

#include "backend/shell/ipc_gate.hpp"

namespace shell {

// What started a navigation, as the web view tells it.
enum class NavigationCause { link, form, back_forward, reload, form_again, other };

struct NavigationAction {
  std::string_view uri;     // where it goes
  std::string_view origin;  // "scheme://host[:port]" of `uri`, empty when it has none
  NavigationCause cause = NavigationCause::other;
  bool new_window = false;    // it asks for a window of its own
  bool user_gesture = false;  // the reader's own click or key started it
  unsigned mouse_button = 0;  // the button clicked: 1 the primary one, 0 none
  bool alt_or_meta = false;   // Alt or Meta was held
};

enum class NavigationVerdict {
  follow,      // the window's own load of its page
  ignore,      // anything else
  to_desktop,  // a link the reader clicked out of the app: the opener decides what to do with it
};

// `sent` is the address the window itself has sent its top frame to and not yet seen asked for,
// if any. Nothing but that navigation, to that address byte for byte on the app's own origin,
// is followed: neither the page nor anything it shows can tell its own navigations apart from
// the window's otherwise (a script's or a frame's carries the same facts).
NavigationVerdict decide_navigation(const IpcGate& gate, const NavigationAction& action,
                                    std::optional<std::string_view> sent);

}  // namespace shell
