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
#include "common/records.hpp"

namespace app {

template <class R>
using JsonRecord = common::json::Record<R>;

// The records the back end also writes are its own (common/records.hpp).
using Novel = common::records::Novel;
using User = common::records::User;
using ChapterInfo = common::records::ChapterInfo;
using ChapterContent = common::records::ChapterContent;
using LoginCredentials = common::records::LoginCredentials;
using LoginResponse = common::records::LoginResponse;
using NotificationItem = common::records::Notification;
using BookMetadata = common::records::BookMetadata;
using ReadingListItem = common::records::ReadingListItem;
using OfflineChapter = common::records::OfflineChapter;
using OfflineNovel = common::records::OfflineNovel;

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
std::string write_novel(const Novel& n);  // every key; absent values as null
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
