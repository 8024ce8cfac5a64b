// A user's notifications: the newest ones for the UI, and marking them as read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/commands/users.hpp"
#include "backend/models/notification.hpp"

namespace commands {

struct NotificationResponse {
  std::optional<std::string> id;  // "_id"
  std::string user_id;            // "userId"
  std::string type;
  std::string title;
  std::string message;
  bool is_read = false;                       // "isRead"
  std::optional<std::string> created_at;      // "createdAt", the date-time text
  std::optional<std::string> novel_id;        // from the metadata
  std::optional<std::string> novel_title;     // from the metadata
  std::optional<std::string> chapter_number;  // from the metadata

  static NotificationResponse from(models::Notification notification);
  static const common::json::Record<NotificationResponse>& json_record();
  Json to_json() const;
};

// At most this many notifications, the newest first.
inline constexpr std::int64_t kNotificationLimit = 50;

// Bodies of the notification commands.
Answer get_user_notifications(std::string_view mongo_uri, std::string_view user_id,
                              bool unread_only);
// Answers whether the notification changed.
Answer mark_notification_read(std::string_view mongo_uri, std::string_view notification_id);
// Answers how many of the user's unread notifications changed.
Answer mark_all_notifications_read(std::string_view mongo_uri, std::string_view user_id);

}  // namespace commands
