// A user's notifications: the newest ones for the UI, and marking them as read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/commands/users.hpp"
#include "backend/models/notification.hpp"
#include "common/records.hpp"

namespace commands {

// A notification as the UI reads it (common/records.hpp), made from the stored one.
using NotificationResponse = common::records::Notification;

// At most this many notifications, the newest first.
inline constexpr std::int64_t kNotificationLimit = 50;

// Bodies of the notification commands.
common::Expected<std::vector<NotificationResponse>> get_user_notifications(
    std::string_view mongo_uri, std::string_view user_id, bool unread_only);
// Answers whether the notification changed.
common::Expected<bool> mark_notification_read(std::string_view mongo_uri,
                                              std::string_view notification_id);
// Answers how many of the user's unread notifications changed.
common::Expected<std::uint64_t> mark_all_notifications_read(std::string_view mongo_uri,
                                                            std::string_view user_id);

}  // namespace commands

template <>
struct common::records::Projection<models::Notification, commands::NotificationResponse> {
  static commands::NotificationResponse make(models::Notification notification);
};
