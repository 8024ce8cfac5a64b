#pragma once

// A user account (collection `users`) with the records nested in it.
//
// The record carries the stored password hash, so it has readers only: nothing writes a
// user back to BSON or JSON, and the response records sent to the UI copy the fields they
// need.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/models/bson_types.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

struct UsernameStyle : Readable<UsernameStyle> {
  std::string font;                  // "font"
  std::optional<std::string> color;  // "color"
  std::string glow;                  // "glow"

  static const detail::RecordDef& record_def();
  bool operator==(const UsernameStyle&) const = default;
};

struct NotificationSetting : Readable<NotificationSetting> {
  bool enabled = false;               // "enabled"
  std::vector<std::string> statuses;  // "statuses"

  static const detail::RecordDef& record_def();
  bool operator==(const NotificationSetting&) const = default;
};

struct SimpleNotificationSetting : Readable<SimpleNotificationSetting> {
  bool enabled = false;  // "enabled"

  static const detail::RecordDef& record_def();
  bool operator==(const SimpleNotificationSetting&) const = default;
};

struct NotificationSettings : Readable<NotificationSettings> {
  NotificationSetting new_chapter;      // "newChapter"
  NotificationSetting novel_completed;  // "novelCompleted"
  SimpleNotificationSetting new_novel;  // "newNovel"

  static const detail::RecordDef& record_def();
  bool operator==(const NotificationSettings&) const = default;
};

// The fields in declaration order; "_id", "username", "email" and "password" are required.
struct User : Readable<User> {
  ObjectId id;                                      // "_id"
  std::string username;                             // "username"
  std::string email;                                // "email"
  std::string password;                             // "password", the stored hash
  std::string role;                                 // "role"
  std::optional<DateTime> created_at;               // "createdAt"
  std::optional<DateTime> last_activity;            // "lastActivity"
  std::string avatar_url;                           // "avatarUrl"
  std::string verified_badge;                       // "verifiedBadge"
  std::optional<DateTime> verified_at;              // "verifiedAt"
  std::optional<ObjectId> verified_by;              // "verifiedBy"
  UsernameStyle username_style;                     // "usernameStyle"
  std::int32_t xp = 0;                              // "xp"
  std::int32_t level = 0;                           // "level"
  std::int32_t coins = 0;                           // "coins"
  std::vector<ObjectId> read_chapters;              // "readChapters"
  std::vector<ObjectId> purchased_chapters;         // "purchasedChapters"
  std::optional<DateTime> last_daily_reward;        // "lastDailyReward"
  std::optional<std::string> timezone;              // "timezone"
  bool is_private = false;                          // "isPrivate"
  std::string subscription_type;                    // "subscriptionType"
  std::string subscription_status;                  // "subscriptionStatus"
  std::optional<DateTime> subscription_expires_at;  // "subscriptionExpiresAt"
  bool has_ad_free = false;                         // "hasAdFree"
  std::vector<ObjectId> following;                  // "following"
  std::vector<ObjectId> followers;                  // "followers"
  NotificationSettings notification_settings;       // "notificationSettings"
  std::int64_t reading_time = 0;                    // "readingTime"
  std::int32_t free_reads_used = 0;                 // "freeReadsUsed"
  std::optional<DateTime> free_reads_reset_date;    // "freeReadsResetDate"

  static const detail::RecordDef& record_def();
  bool operator==(const User&) const = default;
};

}  // namespace models
