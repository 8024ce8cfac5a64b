#include "ui/app/pure/records.hpp"

#include "common/json_read.hpp"
#include "common/json_value.hpp"
#include "common/records.hpp"

namespace app {
namespace {

namespace json = common::json;
namespace records = common::records;
using json::Value;

// The UI's records come as objects only (the array form of a record is refused).
template <class T>
common::Expected<T> read_object(const Value& v) {
  const auto& record = T::json_record();
  if (!v.is_object()) return common::unexpected(json::invalid_type(v, "struct " + record.name()));
  return record.read(v);
}

template <class T>
common::Expected<std::vector<T>> read_objects(const Value& v) {
  return json::read_list(v, read_object<T>);
}

// Parses an answer and reads it with `reader`.
template <class Rd>
auto read_answer(std::string_view text, Rd reader)
    -> decltype(reader(std::declval<const Value&>())) {
  auto v = json::parse(text);
  if (!v) return common::unexpected(std::move(v).error());
  return reader(*v);
}

// Invalid UTF-8 (text from the page may hold lone surrogates) is replaced rather than refused:
// the strict writer would abort in a build without exceptions.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// ---- readers --------------------------------------------------------------------------------

inline namespace MIREVEL_EXPECTED_ABI {

common::Expected<Novel> read_novel(std::string_view t) {
  return read_answer(t, read_object<Novel>);
}
common::Expected<std::vector<Novel>> read_novel_list(std::string_view t) {
  return read_answer(t, read_objects<Novel>);
}
common::Expected<User> read_user(std::string_view t) {
  return read_answer(t, read_object<User>);
}
common::Expected<std::optional<User>> read_optional_user(std::string_view t) {
  return read_answer(t, [](const Value& v) { return json::read_optional(v, read_object<User>); });
}
common::Expected<ChapterInfo> read_chapter_info(std::string_view t) {
  return read_answer(t, read_object<ChapterInfo>);
}
common::Expected<std::vector<ChapterInfo>> read_chapter_info_list(std::string_view t) {
  return read_answer(t, read_objects<ChapterInfo>);
}
common::Expected<ChapterContent> read_chapter_content(std::string_view t) {
  return read_answer(t, read_object<ChapterContent>);
}
common::Expected<LoginResponse> read_login_response(std::string_view t) {
  return read_answer(t, read_object<LoginResponse>);
}
common::Expected<std::vector<ReadingListItem>> read_reading_list(std::string_view t) {
  return read_answer(t, read_objects<ReadingListItem>);
}
common::Expected<std::vector<NotificationItem>> read_notification_list(std::string_view t) {
  return read_answer(t, read_objects<NotificationItem>);
}
common::Expected<std::vector<OfflineNovel>> read_offline_novel_list(std::string_view t) {
  return read_answer(t, read_objects<OfflineNovel>);
}
common::Expected<BookMetadata> read_book_metadata(std::string_view t) {
  return read_answer(t, read_object<BookMetadata>);
}
common::Expected<bool> read_bool(std::string_view t) {
  return read_answer(t, json::read_bool);
}
common::Expected<std::string> read_text(std::string_view t) {
  return read_answer(t, json::read_string);
}
common::Expected<std::optional<std::string>> read_optional_text(std::string_view t) {
  return read_answer(t, [](const Value& v) { return json::read_optional(v, json::read_string); });
}

}  // namespace MIREVEL_EXPECTED_ABI

std::optional<std::string> read_content_member(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  const Value* content = v->find("content");
  if (!content || !content->is_string()) return std::nullopt;
  return content->as_string();
}

// ---- writers --------------------------------------------------------------------------------

std::string write_novel(const Novel& n) {
  return dump(json::write(n));
}
std::string write_user(const User& u) {
  return dump(json::write(u));
}
std::string write_credentials(const LoginCredentials& c) {
  return dump(json::write(c));
}

std::string fetch_online_args() {
  return Args().text(common::arg::mongo_uri, "").str();
}
std::string fetch_chapters_args(const std::string& novel_id) {
  return Args().text(common::arg::mongo_uri, "").text(common::arg::novel_id, novel_id).str();
}
std::string fetch_chapter_content_args(const std::string& chapter_id, bool is_manga) {
  return Args()
      .text(common::arg::mongo_uri, "")
      .text(common::arg::chapter_id, chapter_id)
      .boolean(common::arg::is_manga, is_manga)
      .str();
}

void Args::key(std::string_view k) {
  if (!body_.empty()) body_ += ',';
  body_ += dump(nlohmann::ordered_json(std::string(k)));
  body_ += ':';
}
Args& Args::text(std::string_view k, const std::string& v) {
  key(k);
  body_ += dump(nlohmann::ordered_json(v));
  return *this;
}
Args& Args::boolean(std::string_view k, bool v) {
  key(k);
  body_ += v ? "true" : "false";
  return *this;
}
Args& Args::integer(std::string_view k, std::int64_t v) {
  key(k);
  body_ += std::to_string(v);
  return *this;
}
Args& Args::json(std::string_view k, const std::string& json_text) {
  key(k);
  body_ += json_text;
  return *this;
}

}  // namespace app

// The shared records as the UI reads them: objects only, under the UI's names.
namespace {
template <class R>
const common::json::Record<R>& objects_only(const char* name,
                                            common::records::Fields<R> (*fields)()) {
  static const common::json::Record<R> record(name, fields(), common::json::Forms::object);
  return record;
}
}  // namespace

namespace records = common::records;
const common::json::Record<app::Novel>& app::Novel::json_record() {
  return objects_only("Novel", records::novel_fields);
}
const common::json::Record<app::User>& app::User::json_record() {
  return objects_only("User", records::user_fields);
}
const common::json::Record<app::ChapterInfo>& app::ChapterInfo::json_record() {
  return objects_only("ChapterInfo", records::chapter_info_fields);
}
const common::json::Record<app::ChapterContent>& app::ChapterContent::json_record() {
  return objects_only("ChapterContent", records::chapter_content_fields);
}
const common::json::Record<app::LoginCredentials>& app::LoginCredentials::json_record() {
  return objects_only("LoginCredentials", records::login_credentials_fields);
}
const common::json::Record<app::LoginResponse>& app::LoginResponse::json_record() {
  return objects_only("LoginResponse", records::login_response_fields);
}
const common::json::Record<app::NotificationItem>& app::NotificationItem::json_record() {
  return objects_only("NotificationItem", records::notification_fields);
}
const common::json::Record<app::BookMetadata>& app::BookMetadata::json_record() {
  return objects_only("BookMetadata", records::book_metadata_fields);
}
const common::json::Record<app::ReadingListItem>& app::ReadingListItem::json_record() {
  return objects_only("ReadingListItem", records::reading_list_item_fields);
}
const common::json::Record<app::OfflineChapter>& app::OfflineChapter::json_record() {
  return objects_only("OfflineChapter", records::offline_chapter_fields);
}
const common::json::Record<app::OfflineNovel>& app::OfflineNovel::json_record() {
  return objects_only("OfflineNovel", records::offline_novel_fields);
}
