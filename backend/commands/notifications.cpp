#include "backend/commands/notifications.hpp"

#include "backend/commands/datetime.hpp"
#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "common/json_read.hpp"
#include "common/records.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

namespace {

// {"$set": {"isRead": true, "readAt": now}}
void mark_read_update(db::Doc& update) {
  bson_t set;
  BSON_APPEND_DOCUMENT_BEGIN(update.get(), "$set", &set);
  BSON_APPEND_BOOL(&set, "isRead", true);
  BSON_APPEND_DATE_TIME(&set, "readAt", db::now_millis());
  bson_append_document_end(update.get(), &set);
}

}  // namespace

NotificationResponse NotificationResponse::from(models::Notification n) {
  NotificationResponse out;
  out.id = n.id.to_hex();
  out.user_id = n.user_id.to_hex();
  out.type = std::move(n.type);
  out.title = std::move(n.title);
  out.message = std::move(n.message);
  out.is_read = n.is_read;
  if (n.created_at) out.created_at = datetime_text(n.created_at->millis);
  out.novel_id = std::move(n.metadata.novel_id);
  out.novel_title = std::move(n.metadata.novel_title);
  out.chapter_number = std::move(n.metadata.chapter_number);
  return out;
}

const json::Record<NotificationResponse>& NotificationResponse::json_record() {
  static const json::Record<NotificationResponse> record(
      "NotificationResponse", records::notification_fields<NotificationResponse>());
  return record;
}

Json NotificationResponse::to_json() const {
  return json_record().write(*this);
}

Answer get_user_notifications(std::string_view mongo_uri, std::string_view user_id,
                              bool unread_only) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto notifications = conn->collection("notifications");
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, opts;
  db::append_oid(filter.get(), "userId", *user);
  if (unread_only) BSON_APPEND_BOOL(filter.get(), "isRead", false);
  db::append_sort(opts.get(), "createdAt", -1);
  BSON_APPEND_INT64(opts.get(), "limit", kNotificationLimit);

  auto cursor = db::find<models::Notification>(notifications.get(), filter.get(), opts.get());
  if (!cursor)
    return common::unexpected(conn->scrub("Failed to fetch notifications: " + cursor.error()));
  Json list = Json::array();
  for (;;) {
    auto n = cursor->next();
    if (!n) return common::unexpected(conn->scrub(n.error()));
    if (!*n) break;
    list.push_back(NotificationResponse::from(std::move(**n)).to_json());
  }
  return list;
}

Answer mark_notification_read(std::string_view mongo_uri, std::string_view notification_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto notifications = conn->collection("notifications");
  auto oid = db::parse_object_id(notification_id);
  if (!oid) return common::unexpected("Invalid notification ID: " + oid.error());

  db::Doc filter, update;
  db::append_oid(filter.get(), "_id", *oid);
  mark_read_update(update);
  auto modified = db::update_one(notifications.get(), filter.get(), update.get());
  if (!modified) {
    return common::unexpected(conn->scrub("Failed to mark as read: " + modified.error()));
  }
  return Json(*modified > 0);
}

Answer mark_all_notifications_read(std::string_view mongo_uri, std::string_view user_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto notifications = conn->collection("notifications");
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, update;
  db::append_oid(filter.get(), "userId", *user);
  BSON_APPEND_BOOL(filter.get(), "isRead", false);
  mark_read_update(update);
  auto modified = db::update_many(notifications.get(), filter.get(), update.get());
  if (!modified)
    return common::unexpected(conn->scrub("Failed to mark all as read: " + modified.error()));
  return Json(static_cast<std::uint64_t>(*modified < 0 ? 0 : *modified));
}

}  // namespace commands
