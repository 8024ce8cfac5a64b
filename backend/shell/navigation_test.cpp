#include "backend/shell/navigation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace shell {
namespace {

constexpr std::string_view kPage = "mirevel://localhost/index.html";
constexpr std::string_view kOwn = "mirevel://localhost";

using Cause = NavigationCause;
using Verdict = NavigationVerdict;

// The facts of a navigation that the page starts by itself (a script, a frame, history).
NavigationAction by_page(std::string_view uri, std::string_view origin, Cause cause) {
  return {.uri = uri, .origin = origin, .cause = cause};
}

// A link the reader clicked with the primary button.
NavigationAction clicked(std::string_view uri, std::string_view origin) {
  return {
      .uri = uri, .origin = origin, .cause = Cause::link, .user_gesture = true, .mouse_button = 1};
}

NavigationAction with(NavigationAction action, auto change) {
  change(action);
  return action;
}

TEST(DecideNavigation, OnlyTheWindowsOwnLoadOfItsPageIsFollowed) {
  const IpcGate gate("t0ken", {std::string(kOwn)});
  struct Case {
    const char* what;
    NavigationAction action;
    std::optional<std::string_view> sent;  // what the window has sent its top frame to
    Verdict verdict;
  };
  // A web link that the reader clicked plainly.
  const NavigationAction web = clicked("https://example.org/x", "https://example.org");
  const Case cases[] = {
      // The window's own load: its first, or the one after the page's process ended.
      {"the window's load of its page", by_page(kPage, kOwn, Cause::other), kPage, Verdict::follow},
      {"the window's load asked for as a reload", by_page(kPage, kOwn, Cause::reload), kPage,
       Verdict::follow},

      // Links clicked in the page or in a document it shows, to the app's own origin.
      {"a relative page with a fragment", clicked("mirevel://localhost/notes.html#n1", kOwn),
       std::nullopt, Verdict::ignore},
      {"the page by its absolute path", clicked(kPage, kOwn), std::nullopt, Verdict::ignore},
      {"the app's own style sheet",
       clicked("mirevel://localhost/styles-0123456789abcdef.css", kOwn), std::nullopt,
       Verdict::ignore},
      {"the page with a query", clicked("mirevel://localhost/index.html?query", kOwn), std::nullopt,
       Verdict::ignore},
      {"a bare fragment", clicked("mirevel://localhost/index.html#n1", kOwn), std::nullopt,
       Verdict::ignore},
      {"the origin's root", clicked("mirevel://localhost/", kOwn), std::nullopt, Verdict::ignore},
      {"a link held with Alt", with(clicked(kPage, kOwn), [](auto& a) { a.alt_or_meta = true; }),
       std::nullopt, Verdict::ignore},

      // What the page or a document starts without the window.
      // A frame's loads carry the facts of the top frame's script navigations.
      {"a script's navigation, or a frame's load, of the page", by_page(kPage, kOwn, Cause::other),
       std::nullopt, Verdict::ignore},
      {"a script's navigation to a fragment",
       by_page("mirevel://localhost/index.html#n1", kOwn, Cause::other), std::nullopt,
       Verdict::ignore},
      {"history back or forward", by_page(kPage, kOwn, Cause::back_forward), std::nullopt,
       Verdict::ignore},
      {"a reload the window did not start", by_page(kPage, kOwn, Cause::reload), std::nullopt,
       Verdict::ignore},
      {"a form submitted by the reader",
       with(clicked("mirevel://localhost/index.html?q=1", kOwn),
            [](auto& a) { a.cause = Cause::form; }),
       std::nullopt, Verdict::ignore},
      {"a form submitted by a script",
       by_page("mirevel://localhost/index.html?q=1", kOwn, Cause::form), std::nullopt,
       Verdict::ignore},
      {"a form submitted again", by_page(kPage, kOwn, Cause::form_again), std::nullopt,
       Verdict::ignore},
      {"a frame of inline markup", by_page("about:srcdoc", "", Cause::other), std::nullopt,
       Verdict::ignore},
      {"a frame from the web", by_page("https://example.org/", "https://example.org", Cause::other),
       std::nullopt, Verdict::ignore},
      {"a script's navigation to the web",
       by_page("https://example.org/away", "https://example.org", Cause::other), std::nullopt,
       Verdict::ignore},

      // The window's load pending: only that address, in the window itself.
      {"a new window of the page",
       with(by_page(kPage, kOwn, Cause::other), [](auto& a) { a.new_window = true; }), kPage,
       Verdict::ignore},
      {"the page with a fragment", by_page("mirevel://localhost/index.html#n1", kOwn, Cause::other),
       kPage, Verdict::ignore},
      {"the page with a query", by_page("mirevel://localhost/index.html?x", kOwn, Cause::other),
       kPage, Verdict::ignore},
      {"the page with a slash after",
       by_page("mirevel://localhost/index.html/", kOwn, Cause::other), kPage, Verdict::ignore},
      {"another page of the origin", by_page("mirevel://localhost/notes.html", kOwn, Cause::other),
       kPage, Verdict::ignore},
      {"an address off the origin, even as sent",
       by_page("https://example.org/", "https://example.org", Cause::other),
       std::string_view("https://example.org/"), Verdict::ignore},
      {"no address, none sent", by_page("", "", Cause::other), std::string_view(""),
       Verdict::ignore},

      // Links out of the app: to the desktop, when the reader clicked them plainly.
      {"a web link", web, std::nullopt, Verdict::to_desktop},
      {"a web link while the window's load is pending", web, kPage, Verdict::to_desktop},
      {"a mail link", clicked("mailto:reader@example.org", ""), std::nullopt, Verdict::to_desktop},
      {"a phone link", clicked("tel:+15550100", ""), std::nullopt, Verdict::to_desktop},
      {"a web link that opens a window", with(web, [](auto& a) { a.new_window = true; }),
       std::nullopt, Verdict::to_desktop},
      {"a web link clicked with the middle button", with(web, [](auto& a) { a.mouse_button = 2; }),
       std::nullopt, Verdict::ignore},
      {"a web link held with Alt or Meta", with(web, [](auto& a) { a.alt_or_meta = true; }),
       std::nullopt, Verdict::ignore},
      {"a web link a script clicked", with(web, [](auto& a) { a.user_gesture = false; }),
       std::nullopt, Verdict::ignore},
      {"a web link by keyboard (no button)", with(web, [](auto& a) { a.mouse_button = 0; }),
       std::nullopt, Verdict::ignore},
      {"a web form the reader submitted", with(web, [](auto& a) { a.cause = Cause::form; }),
       std::nullopt, Verdict::ignore},
      {"a link without an address", clicked("", ""), std::nullopt, Verdict::ignore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(gate, c.action, c.sent), c.verdict) << c.what;
}

// The app's own origin is the gate's one decision: an address that only looks like ours is not.
TEST(DecideNavigation, OwnOriginIsTheGates) {
  const IpcGate gate("t0ken", {std::string(kOwn)});
  constexpr std::string_view other = "mirevel://localhost.example/index.html";
  EXPECT_EQ(
      decide_navigation(gate, by_page(other, "mirevel://localhost.example", Cause::other), other),
      Verdict::ignore);
  EXPECT_EQ(decide_navigation(gate, by_page(kPage, "MIREVEL://localhost", Cause::other), kPage),
            Verdict::ignore);
}

}  // namespace
}  // namespace shell
