// The UI's copies of the back end's records, their readers from a command's JSON answer, and the
// writers of the records and argument objects that the UI sends.
//
// Each record has one field table (json_record(), in records.cpp) that declares both its reader
// and its writer; the tables of the records the back end also writes are those of
// common/records.hpp. Reading rules shared by every record: the value must be an object; unknown
// keys are ignored; a key given twice fails with "duplicate field `key`"; a missing required key
// fails with "missing field `key`"; a value of the wrong type fails; an optional key that is
// missing or null is absent; a defaulted key takes its default only when it is missing (null
// fails).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/commands.hpp"
#include "common/expected.hpp"

namespace common::json {
inline namespace MIREVEL_EXPECTED_ABI {
template <class R>
class Record;
}  // namespace MIREVEL_EXPECTED_ABI
}  // namespace common::json

namespace app {

template <class R>
using JsonRecord = common::json::Record<R>;

struct Novel {
  std::optional<std::string> id;  // `_id`
  std::string title, type;
  std::string alt, cover_url, description, author, artist, status;
  std::optional<std::string> release_year;
  std::vector<std::string> genres, tags;
  std::int64_t views = 0;
  std::int32_t chapters = 0;
  double rating = 0.0;
  static const JsonRecord<Novel>& json_record();
};

struct User {
  std::optional<std::string> id;  // `_id`
  std::string username, email, role;
  std::optional<std::string> avatar_url;
  std::int32_t xp = 0, level = 0, coins = 0;
  std::string password;
  static const JsonRecord<User>& json_record();
};

struct ChapterInfo {
  std::string id, chapter, title;
  std::int32_t volume = 0;
  bool is_paid = false, is_pending = false;
  std::int64_t views = 0;
  static const JsonRecord<ChapterInfo>& json_record();
};

struct ChapterContent {
  std::string title, content;
  std::vector<std::string> pages;
  bool is_paid = false;
  std::int32_t price = 0;
  static const JsonRecord<ChapterContent>& json_record();
};

struct LoginCredentials {
  std::string username, password;
  static const JsonRecord<LoginCredentials>& json_record();
};

struct LoginResponse {
  bool success = false;
  std::optional<User> user;
  std::string message;
  static const JsonRecord<LoginResponse>& json_record();
};

struct ReadingListItem {
  std::optional<std::string> id;  // `_id`
  std::string user_id, novel_id, status;
  std::optional<std::string> added_at, novel_title, novel_cover, novel_author;
  std::optional<float> rating;
  static const JsonRecord<ReadingListItem>& json_record();
};

struct NotificationItem {
  std::optional<std::string> id;  // `_id`
  std::string user_id, type, title, message;
  bool is_read = false;
  std::optional<std::string> created_at, novel_id, novel_title, chapter_number;
  static const JsonRecord<NotificationItem>& json_record();
};

struct OfflineChapter {
  std::string id, title, content;
  std::int32_t chapter_number = 0;
  bool is_manga = false;
  static const JsonRecord<OfflineChapter>& json_record();
};

struct OfflineNovel {
  std::string id, title, author, format;
  std::optional<std::string> cover_image, description;
  std::int32_t page_count = 0;
  std::vector<std::string> tags;
  std::vector<OfflineChapter> chapters;
  static const JsonRecord<OfflineNovel>& json_record();
};

struct BookMetadata {
  std::optional<std::string> id;
  std::string title, author;
  std::optional<std::string> cover_image;
  std::uint64_t page_count = 0;  // the back end writes an unsigned 64-bit count
  std::string format;
  static const JsonRecord<BookMetadata>& json_record();
};

// The readers' results mention Expected, whose type differs between C++20 and C++23 builds:
// the inline namespace keeps the two apart at link time.
inline namespace MIREVEL_EXPECTED_ABI {

// Readers from JSON text (a command's answer); the error is the reader's diagnostic.
common::Expected<Novel> read_novel(std::string_view json);
common::Expected<std::vector<Novel>> read_novel_list(std::string_view json);
common::Expected<User> read_user(std::string_view json);
common::Expected<std::optional<User>> read_optional_user(std::string_view json);
common::Expected<ChapterInfo> read_chapter_info(std::string_view json);
common::Expected<std::vector<ChapterInfo>> read_chapter_info_list(std::string_view json);
common::Expected<ChapterContent> read_chapter_content(std::string_view json);
common::Expected<LoginResponse> read_login_response(std::string_view json);
common::Expected<std::vector<ReadingListItem>> read_reading_list(std::string_view json);
common::Expected<std::vector<NotificationItem>> read_notification_list(std::string_view json);
common::Expected<std::vector<OfflineNovel>> read_offline_novel_list(std::string_view json);
common::Expected<BookMetadata> read_book_metadata(std::string_view json);
common::Expected<bool> read_bool(std::string_view json);
common::Expected<std::string> read_text(std::string_view json);
common::Expected<std::optional<std::string>> read_optional_text(std::string_view json);

}  // namespace MIREVEL_EXPECTED_ABI

// The text member `content` of any object answer, when there is one.
std::optional<std::string> read_content_member(std::string_view json);

// Writers, as compact JSON text with the keys in the records' order.
std::string write_novel(const Novel& n);  // all fifteen keys; absent values as null
std::string write_user(const User& u);    // `password` only when not empty
std::string write_credentials(const LoginCredentials& c);

// The argument objects of the novel list, chapter list and chapter calls. `mongoUri` is always
// empty, so the back end uses its configured database.
std::string fetch_online_args();
std::string fetch_chapters_args(const std::string& novel_id);
std::string fetch_chapter_content_args(const std::string& chapter_id, bool is_manga);

// Any other argument object, built member by member in order; a command's arguments by the
// keys of common/commands.hpp.
class Args {
 public:
  Args& text(std::string_view key, const std::string& value);
  Args& boolean(std::string_view key, bool value);
  Args& integer(std::string_view key, std::int64_t value);
  Args& json(std::string_view key, const std::string& json_text);  // an already written value
  Args& text(const common::Arg& a, const std::string& value) { return text(a.key, value); }
  Args& boolean(const common::Arg& a, bool value) { return boolean(a.key, value); }
  Args& integer(const common::Arg& a, std::int64_t value) { return integer(a.key, value); }
  Args& json(const common::Arg& a, const std::string& json_text) { return json(a.key, json_text); }
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void key(std::string_view k);
  std::string body_;
};

}  // namespace app
