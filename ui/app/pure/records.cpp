/*
 * Ties each of the UI's record types to its shared field table and to the name it is read under.
 * Every json_record goes through objects_only, so the rule that a record must be a JSON object is
 * set in one place and holds for all of them. A new record type needs its own definition here that
 * does the same; calling record_of directly could let the array form in.
 */
#include "ui/app/pure/records.hpp"

namespace {

namespace json = common::json;
namespace records = common::records;

// The record of R as the UI reads it: objects only (the array form of a record is refused, at
// any depth), under the UI's name.
template <class R, class... L>
const json::Record<R>& objects_only(const char* name, const json::Table<R, L...>& table) {
  // R is deduced from the table, so returning the record of another type's table should fail to
  // compile, while the name is a plain string that nothing here checks. The result is a reference,
  // so the record must outlive this call.
  return json::record_of(name, table, json::Forms::object);
}

}  // namespace

const json::Record<app::Novel>& app::Novel::json_record() {
  return objects_only("Novel", records::novel_fields());
}
const json::Record<app::User>& app::User::json_record() {
  return objects_only("User", records::user_fields());
}
const json::Record<app::ChapterInfo>& app::ChapterInfo::json_record() {
  return objects_only("ChapterInfo", records::chapter_info_fields());
}
const json::Record<app::ChapterContent>& app::ChapterContent::json_record() {
  return objects_only("ChapterContent", records::chapter_content_fields());
}
const json::Record<app::LoginCredentials>& app::LoginCredentials::json_record() {
  return objects_only("LoginCredentials", records::login_credentials_fields());
}
const json::Record<app::LoginResponse>& app::LoginResponse::json_record() {
  return objects_only("LoginResponse", records::login_response_fields());
}
const json::Record<app::ReadingListItem>& app::ReadingListItem::json_record() {
  return objects_only("ReadingListItem", records::reading_list_item_fields());
}
// The name passed is the UI's type name, which need not match the table's: here the table is
// notification_fields.
const json::Record<app::NotificationItem>& app::NotificationItem::json_record() {
  return objects_only("NotificationItem", records::notification_fields());
}
const json::Record<app::OfflineChapter>& app::OfflineChapter::json_record() {
  return objects_only("OfflineChapter", records::offline_chapter_fields());
}
const json::Record<app::OfflineNovel>& app::OfflineNovel::json_record() {
  return objects_only("OfflineNovel", records::offline_novel_fields());
}
const json::Record<app::BookMetadata>& app::BookMetadata::json_record() {
  return objects_only("BookMetadata", records::book_metadata_fields());
}
const json::Record<app::EpubChapter>& app::EpubChapter::json_record() {
  return objects_only("EpubChapter", records::epub_chapter_fields());
}
