// The logged-in reader's page: the user panel, the reading list and the notifications.
#include "ui/app/invoke.hpp"
#include "ui/app/pure/rating_text.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

// Level, XP and coins share this label-and-value form; the number is written in plain decimal by
// std::to_string.
El stat(const char* label, std::int32_t value) {
  return El("div")
      .cls("stat-item")
      .child(El("span").cls("stat-label").text(label))
      .child(El("span").cls("stat-value").text(std::to_string(value)));
}

// Builds the panel from the user as it is now and subscribes to nothing itself. The region in
// profile_view calls it again when the current user changes, so values such as level and coins are
// refreshed by a rebuild and not in place.
El user_panel(const User& u) {
  El avatar("div");
  avatar.cls("profile-avatar");
  // Exactly one of the two is added, so the avatar box is not left without content when the user
  // has no picture.
  if (u.avatar_url)
    avatar.child(El("img").attr("src", *u.avatar_url).attr("alt", text::kAvatarAlt));
  else
    avatar.child(El("div").cls("default-avatar").text(text::kNoAvatar));
  return El("div")
      .cls("profile-hero")
      .child(avatar)
      .child(
          El("div")
              .cls("profile-info")
              .child(El("h1").cls("profile-username").text(u.username))
              .child(El("p").cls("profile-email").text(u.email))
              .child(El("div")
                         .cls("profile-stats")
                         .child(stat(text::kLevel, u.level))
                         .child(stat(text::kXp, u.xp))
                         .child(stat(text::kCoins, u.coins)))
              .child(
                  El("div").cls("profile-role").child(El("span").cls("role-badge").text(u.role))));
}

// Missing optional fields are handled in two ways: without a cover or a rating no element is made,
// while a missing title or author is replaced by a fixed text so that the row keeps its two lines.
El reading_list_item(const ReadingListItem& item) {
  El entry("div");
  entry.cls("reading-list-item");
  if (item.novel_cover)
    entry.child(
        El("img").cls("item-cover").attr("src", *item.novel_cover).attr("alt", text::kCoverAlt));
  El meta("div");
  meta.cls("item-meta").child(El("span").cls("item-status").text(item.status));
  // The rating is narrowed to float because rating_text picks the shortest digits for a 32-bit
  // value: 4.5 is shown as 4.5 and 4.0 as 4, each after the star text.
  if (item.rating)
    meta.child(El("span")
                   .cls("item-rating")
                   .text(text::kRatingStar + rating_text(static_cast<float>(*item.rating))));
  entry.child(El("div")
                  .cls("item-details")
                  .child(El("h3")
                             .cls("item-title")
                             .text(item.novel_title ? *item.novel_title : text::kUntitled))
                  .child(El("p")
                             .cls("item-author")
                             .text(item.novel_author ? *item.novel_author : text::kUnknownAuthor))
                  .child(meta));
  return entry;
}

// An entry can be clicked only when it names a novel: the pointer cursor and the click handler
// both depend on novel_id, so change the two conditions together.
El notification_item(const NotificationItem& n,
                     const std::function<void(std::string)>& on_novel_click) {
  El meta("div");
  meta.cls("notification-meta").child(El("span").cls("notification-type").text(n.type));
  // The separator is part of the optional span's own text, so a notification without a novel or a
  // chapter shows no stray separator.
  if (n.novel_title)
    meta.child(El("span").cls("notification-novel").text(text::kNovelSeparator + *n.novel_title));
  if (n.chapter_number)
    meta.child(
        El("span").cls("notification-chapter").text(text::kChapterSeparator + *n.chapter_number));
  El entry("div");
  entry.cls(std::string("notification-item ") + (n.is_read ? "read" : "unread"))
      .attr("style", n.novel_id ? "cursor: pointer;" : "")
      .child(El("h3").cls("notification-title").text(n.title))
      .child(El("p").cls("notification-message").text(n.message))
      .child(meta);
  if (n.novel_id) {
    // The handler runs long after this call, when n may be gone, so it keeps its own copies of the
    // id and of the callback.
    std::string id = *n.novel_id;
    entry.on("click", [on_novel_click, id](const rt::Event&) {
      if (on_novel_click) on_novel_click(id);
    });
  }
  return entry;
}

}  // namespace

// Signals carry the data: the effect starts both calls for the current user, their callbacks fill
// the signals, and the regions below redraw from them. Each list has its own loading and error
// signals, so one section can show its entries while the other still waits or has failed.
El profile_view(ProfileProps p) {
  rt::Signal<std::vector<ReadingListItem>> reading;
  rt::Signal<std::vector<NotificationItem>> notifications;
  // Both start as true so that a section shows the loading text, not the empty-list text, before
  // its first answer.
  rt::Signal<bool> reading_loading(true), notifications_loading(true);
  // Set when the last call for that list failed: the section says so instead of "empty".
  rt::Signal<std::optional<std::string>> reading_error, notifications_error;
  auto user = p.current_user;

  // Both lists load after the build and again whenever the current user changes.
  rt::effect([user, reading, notifications, reading_loading, notifications_loading, reading_error,
              notifications_error] {
    // This tracked read is what makes the effect run again when the user changes.
    const auto& u = user.get();
    // Without a user or an id there is nothing to ask for, so no call is made and the list signals
    // stay as they are.
    if (!u || !u->id) return;
    std::string user_id = *u->id;
    // Signals read while the calls are being started must not become dependencies of the effect;
    // otherwise a change other than the user's could load the lists again.
    rt::untrack([&] {
      invoke_as(
          cmd::get_user_reading_list, {arg::mongo_uri(""), arg::user_id(user_id)},
          [reading, reading_loading, reading_error](std::vector<ReadingListItem> list) {
            // The three changes are published together, so the section is not redrawn halfway, for
            // example with the new list stored but the old error still set.
            rt::batch([&] {
              reading.set(std::move(list));
              reading_error.set(std::nullopt);
              reading_loading.set(false);
            });
          },
          [reading_loading, reading_error](Failure f) {
            // The list itself is left alone on failure; the section tests the error first, so
            // older entries are hidden until a later success clears it.
            rt::batch([&] {
              reading_error.set(text::kReadingListFailed + f.shown());
              reading_loading.set(false);
            });
          });
      invoke_as(
          cmd::get_user_notifications,
          {arg::mongo_uri(""), arg::user_id(user_id), arg::unread_only(false)},
          [notifications, notifications_loading,
           notifications_error](std::vector<NotificationItem> list) {
            rt::batch([&] {
              notifications.set(std::move(list));
              notifications_error.set(std::nullopt);
              notifications_loading.set(false);
            });
          },
          [notifications_loading, notifications_error](Failure f) {
            rt::batch([&] {
              notifications_error.set(text::kNotificationsFailed + f.shown());
              notifications_loading.set(false);
            });
          });
    });
  });

  auto on_novel_click = p.on_novel_click;
  El reading_section("section");
  reading_section.cls("profile-section")
      .child(El("h2").text(text::kReadingListHeading))
      .region([reading, reading_loading, reading_error]() -> std::optional<El> {
        // The error comes before the loading and empty states, because after a failed first call
        // the list is still empty and would otherwise read as a list without entries.
        if (const auto& e = reading_error.get()) return El("div").cls("error").text(*e);
        return list_or_state(reading_loading.get(), text::kLoadingShort, reading.get(),
                             text::kReadingListEmpty, "reading-list", reading_list_item);
      });
  El notifications_section("section");
  notifications_section.cls("profile-section")
      .child(El("h2").text(text::kNotificationsHeading))
      .region([notifications, notifications_loading, notifications_error,
               on_novel_click]() -> std::optional<El> {
        if (const auto& e = notifications_error.get()) return El("div").cls("error").text(*e);
        return list_or_state(notifications_loading.get(), text::kLoadingShort, notifications.get(),
                             text::kNoNotifications, "notifications-list",
                             [&](const auto& n) { return notification_item(n, on_novel_click); });
      });
  // Built once, outside the region below, so a change of user makes a new panel but uses these
  // same sections, whose own regions follow the list signals.
  El sections("div");
  sections.cls("profile-sections").child(reading_section).child(notifications_section);

  El content("div");
  content.cls("profile-content").region([user, sections]() -> std::optional<El> {
    const auto& u = user.get();
    // Without a user this text replaces the panel and both sections.
    if (!u) return El("div").cls("empty").text(text::kUserNotFound);
    return El("div").child(user_panel(*u)).child(sections);
  });

  // The header stays outside the region, so going back and logging out remain possible when there
  // is no user to show.
  El header("header");
  header.cls("profile-header")
      .child(back_button(p.on_back))
      .child(El("button")
                 .cls("logout-btn")
                 .text(text::kLogout)
                 .on("click", [on_logout = p.on_logout](const rt::Event&) {
                   if (on_logout) on_logout();
                 }));
  return El("div").cls("profile-view").child(header).child(content);
}

}  // namespace app
