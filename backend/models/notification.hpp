#pragma once

// A notification addressed to one user (collection `notifications`). Only read: marking as
// read is an update in place in the database.

#include <optional>
#include <string>

#include "backend/models/bson_types.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

struct NotificationMetadata : Readable<NotificationMetadata> {
  std::optional<std::string> novel_id;        // "novelId"
  std::optional<std::string> novel_title;     // "novelTitle"
  std::optional<std::string> chapter_number;  // "chapterNumber"
  std::optional<std::string> cover_image;     // "coverImage"
  std::optional<std::string> url;             // "url"

  static const detail::RecordDef& record_def();
  bool operator==(const NotificationMetadata&) const = default;
};

// The fields in declaration order; "_id", "userId", "type", "title" and "message" are
// required.
struct Notification : Readable<Notification> {
  ObjectId id;                              // "_id"
  ObjectId user_id;                         // "userId"
  std::string type;                         // "type"
  std::string title;                        // "title"
  std::string message;                      // "message"
  std::optional<std::string> related_type;  // "relatedType"
  std::optional<std::string> related_id;    // "relatedId"
  NotificationMetadata metadata;            // "metadata"
  bool is_read = false;                     // "isRead"
  std::optional<DateTime> created_at;       // "createdAt"
  std::optional<DateTime> read_at;          // "readAt"

  static const detail::RecordDef& record_def();
  bool operator==(const Notification&) const = default;
};

}  // namespace models
