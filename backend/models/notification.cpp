/*
 * Tells the record reader which stored key fills which member of a notification and of the
 * metadata nested in it. The tables are constexpr statics handed out by reference, so a call
 * builds nothing and the reference stays good for the whole run.
 */
#include "backend/models/notification.hpp"

#include "backend/models/field_table.hpp"

namespace models {

const detail::RecordDef& NotificationMetadata::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&NotificationMetadata::novel_id>("novelId", kOptional),
      field<&NotificationMetadata::novel_title>("novelTitle", kOptional),
      field<&NotificationMetadata::chapter_number>("chapterNumber", kOptional),
      field<&NotificationMetadata::cover_image>("coverImage", kOptional),
      field<&NotificationMetadata::url>("url", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<NotificationMetadata>,
                                          "struct NotificationMetadata", kFields);
  return kDef;
}

const detail::RecordDef& Notification::record_def() {
  // An absent `metadata` or `isRead` leaves the member as constructed, that is empty metadata and
  // false. The first five keys have no such fallback, and the absence of one fails the read.
  static constexpr detail::FieldDef kFields[] = {
      field<&Notification::id>("_id", kRequired),
      field<&Notification::user_id>("userId", kRequired),
      field<&Notification::type>("type", kRequired),
      field<&Notification::title>("title", kRequired),
      field<&Notification::message>("message", kRequired),
      field<&Notification::related_type>("relatedType", kOptional),
      field<&Notification::related_id>("relatedId", kOptional),
      field<&Notification::metadata>("metadata", kDefaulted),
      field<&Notification::is_read>("isRead", kDefaulted),
      field<&Notification::created_at>("createdAt", kOptional),
      field<&Notification::read_at>("readAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Notification>, "struct Notification", kFields);
  return kDef;
}

}  // namespace models
