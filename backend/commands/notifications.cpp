/*
 * Lists a user's notifications and marks one or all of them as read in the "notifications"
 * collection. The three commands follow the same path: connect, parse the id, build a filter, run
 * the operation, and turn a failure into a message. Both marking commands share one update
 * document, and the listing turns stored documents into UI records through one projection table.
 * Connecting comes before parsing the id, so a connection error is reported first when both are
 * wrong.
 */
#include "backend/commands/notifications.hpp"

#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/stored_forms.hpp"
#include "common/json_read.hpp"
#include "common/records.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

namespace {

// {"$set": {"isRead": true, "readAt": now}}
void mark_read_update(db::Doc& update) {
  // The nested document is written into the parent's own buffer. Until the matching end call,
  // nothing else may be appended to update, and it may not be sent.
  bson_t set;
  BSON_APPEND_DOCUMENT_BEGIN(update.get(), "$set", &set);
  BSON_APPEND_BOOL(&set, "isRead", true);
  BSON_APPEND_DATE_TIME(&set, "readAt", db::now_millis());
  bson_append_document_end(update.get(), &set);
}

// What the UI gets of a stored notification: its metadata's novel and chapter, not the related
// item or the time it was read.
constexpr auto kNotificationTaken = records::projection<NotificationResponse>(
    records::take(&NotificationResponse::id, &models::Notification::id, hex_text),
    records::take(&NotificationResponse::user_id, &models::Notification::user_id, hex_text),
    records::take(&NotificationResponse::type, &models::Notification::type),
    records::take(&NotificationResponse::title, &models::Notification::title),
    records::take(&NotificationResponse::message, &models::Notification::message),
    records::take(&NotificationResponse::is_read, &models::Notification::is_read),
    records::take(&NotificationResponse::created_at, &models::Notification::created_at,
                  optional_datetime_text),
    records::take(&NotificationResponse::novel_id,
                  [](models::Notification&& n) { return std::move(n.metadata.novel_id); }),
    records::take(&NotificationResponse::novel_title,
                  [](models::Notification&& n) { return std::move(n.metadata.novel_title); }),
    records::take(&NotificationResponse::chapter_number,
                  [](models::Notification&& n) { return std::move(n.metadata.chapter_number); }));

}  // namespace

common::Expected<std::vector<NotificationResponse>> get_user_notifications(
    std::string_view mongo_uri, std::string_view user_id, bool unread_only) {
  // Reading may fall back to the default database when no address is given. The two marking
  // commands pass Fallback::none, so an empty address is an error for them.
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto notifications = conn->collection("notifications");
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, opts;
  db::append_oid(filter.get(), "userId", *user);
  // An equality filter on false does not match documents that lack isRead. Such notifications
  // appear in the full list as unread but are left out here.
  if (unread_only) BSON_APPEND_BOOL(filter.get(), "isRead", false);
  // Sorting newest first has to go with the limit: the server sorts before it cuts, so the oldest
  // ones are dropped.
  db::append_sort(opts.get(), "createdAt", -1);
  BSON_APPEND_INT64(opts.get(), "limit", kNotificationLimit);

  auto cursor = db::find<models::Notification>(notifications.get(), filter.get(), opts.get());
  if (!cursor)
    return common::unexpected(conn->scrub("Failed to fetch notifications: " + cursor.error()));
  std::vector<NotificationResponse> list;
  // next() has three outcomes: an error, an empty value at the end, or a document. One document
  // that cannot be read fails the whole call, and the entries gathered so far are discarded. Its
  // message is passed on without the "Failed to fetch" prefix.
  for (;;) {
    auto n = cursor->next();
    if (!n) return common::unexpected(conn->scrub(n.error()));
    if (!*n) break;
    list.push_back(NotificationResponse::from(std::move(**n)));
  }
  return list;
}

common::Expected<bool> mark_notification_read(std::string_view mongo_uri,
                                              std::string_view notification_id) {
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
  // Counts changed documents, not matched ones. Marking an already read notification still answers
  // true when the new readAt differs from the stored one; an unknown id answers false.
  return *modified > 0;
}

common::Expected<std::uint64_t> mark_all_notifications_read(std::string_view mongo_uri,
                                                            std::string_view user_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto notifications = conn->collection("notifications");
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, update;
  db::append_oid(filter.get(), "userId", *user);
  // Limiting the update to unread ones keeps the readAt of those read earlier, and makes the
  // result a count of newly read notifications. A second call right after the first gives 0.
  BSON_APPEND_BOOL(filter.get(), "isRead", false);
  mark_read_update(update);
  auto modified = db::update_many(notifications.get(), filter.get(), update.get());
  if (!modified)
    return common::unexpected(conn->scrub("Failed to mark all as read: " + modified.error()));
  // A negative count is turned into 0 before the cast; otherwise -1 would become 2^64 - 1.
  return static_cast<std::uint64_t>(*modified < 0 ? 0 : *modified);
}

}  // namespace commands

// The answer records as the back end reads and writes them.
const common::json::Record<commands::NotificationResponse>&
commands::NotificationResponse::json_record() {
  // The field list comes from the shared records code, so a change there alters the JSON of this
  // record too.
  return common::json::record_of("NotificationResponse", common::records::notification_fields());
}

commands::NotificationResponse common::records::Projection<
    models::Notification, commands::NotificationResponse>::make(models::Notification notification) {
  // The table moves values out of the notification, which is why it is taken by value. The three
  // metadata lambdas move different fields, so none empties what another still needs.
  return commands::kNotificationTaken.make(std::move(notification));
}
