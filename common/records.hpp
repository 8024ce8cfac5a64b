#pragma once

// The records that the back end answers and the UI reads (the user also travels back, to be
// saved): one member list each, with its table of fields beside it. Both sides use these very
// types (commands::NovelResponse and app::Novel name the same one), so the keys, their order
// and their presence cannot differ between the two.
//
// Each side makes a record's table into the reader and writer it uses: `json_record()` is
// defined once by the back end, under the name its error texts give, and once by the UI, which
// takes records as objects only. A table must name every member exactly once (the build fails
// otherwise).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_record.hpp"
#include "common/rating_field.hpp"
#include "common/type_traits.hpp"

namespace common::records {

inline namespace MIREVEL_EXPECTED_ABI {

// How a record that the back end stores becomes one of these: a specialisation with
// `static Record make(Stored)`, declared where both are known, made from a table of what each
// member takes (projection() below).
template <class Stored, class Record>
struct Projection;

// `Record::from(stored)` for the records made from stored ones.
template <class Record, class Stored>
Record from_stored(Stored&& stored) {
  return Projection<std::remove_cvref_t<Stored>, Record>::make(std::forward<Stored>(stored));
}

namespace detail {
struct LeftAlone {};

// One member of the record and where it comes from: a member of the stored record (through
// `convert`), a function of the whole stored record, or nothing (it keeps its default).
template <class Record, class M, class Source, class Convert>
struct Take {
  M Record::*member;
  Source source;
  Convert convert;

  template <class Stored>
  constexpr void fill(Record& out, Stored&& stored) const {
    if constexpr (std::is_member_object_pointer_v<Source>) {
      out.*member = convert(std::forward<Stored>(stored).*source);
    } else if constexpr (!std::is_same_v<Source, LeftAlone>) {
      out.*member = source(std::forward<Stored>(stored));
    }
  }
};

// Not constexpr: a projection that calls it does not compile.
void a_projection_names_one_member_of_the_record_twice();

template <class Record, class... T>
struct Taken {
  std::tuple<T...> takes;

  // Each member filled from `stored`, moved from it when it is given to be moved.
  template <class Stored>
  Record make(Stored&& stored) const {
    Record out{};
    // Each take uses a member of its own, so forwarding the record to each is safe.
    std::apply([&](const auto&... take) { (take.fill(out, std::forward<Stored>(stored)), ...); },
               takes);
    return out;
  }
};
}  // namespace detail

// The member `member` of the record takes `source` of the stored record, converted by
// `convert`; or `source` is a function of the whole stored record.
template <class Record, class M, class Source, class Convert = std::identity>
constexpr auto take(M Record::*member, Source source, Convert convert = {}) {
  return detail::Take<Record, M, Source, Convert>{member, source, convert};
}
// The member `member` takes nothing of the stored record: it keeps its default.
template <class Record, class M>
constexpr auto leave(M Record::*member) {
  return detail::Take<Record, M, detail::LeftAlone, std::identity>{member, {}, {}};
}

// The table of a Projection: where each member of Record comes from, one line a member.
template <class Record, class... T>
consteval auto projection(T... takes) {
  static_assert(sizeof...(T) == member_count<Record>(),
                "a projection says where each member of the record comes from: add the new "
                "member's line");
  if (!each_named_once(takes.member...)) {
    detail::a_projection_names_one_member_of_the_record_twice();
  }
  return detail::Taken<Record, T...>{{takes...}};
}

// A catalogue title; every key is written, absent values as null.
struct Novel {
  std::optional<std::string> id;  // "_id"; the answer always has it
  std::string title;
  std::string type;
  std::string alt;
  std::string cover_url;  // "coverUrl"
  std::string description;
  std::string author;
  std::string artist;
  std::string status;
  std::optional<std::string> release_year;  // "releaseYear"
  std::vector<std::string> genres;
  std::vector<std::string> tags;
  std::int64_t views = 0;
  std::int32_t chapters = 0;  // as stored on the novel, not a count of chapter documents
  double rating = 0.0;        // a value that is not finite is written as null

  template <class Stored>
  static Novel from(Stored&& stored) {
    return from_stored<Novel>(std::forward<Stored>(stored));
  }
  static const json::Record<Novel>& json_record();
};

inline constexpr auto novel_fields() {
  return json::each_member<Novel>(
      json::optional("_id", &Novel::id), json::required("title", &Novel::title),
      json::required("type", &Novel::type), json::defaulted("alt", &Novel::alt),
      json::defaulted("coverUrl", &Novel::cover_url),
      json::defaulted("description", &Novel::description),
      json::defaulted("author", &Novel::author), json::defaulted("artist", &Novel::artist),
      json::defaulted("status", &Novel::status),
      json::optional("releaseYear", &Novel::release_year),
      json::defaulted("genres", &Novel::genres), json::defaulted("tags", &Novel::tags),
      json::defaulted("views", &Novel::views), json::defaulted("chapters", &Novel::chapters),
      json::defaulted("rating", &Novel::rating));
}

// The user as the UI knows it.
struct User {
  std::optional<std::string> id;  // "_id"
  std::string username;
  std::string email;
  std::string role;
  std::optional<std::string> avatar_url;  // "avatarUrl"
  std::int32_t xp = 0;
  std::int32_t level = 0;
  std::int32_t coins = 0;
  std::string password;  // written only when not empty; a user made from the database has none

  template <class Stored>
  static User from(Stored&& stored) {
    return from_stored<User>(std::forward<Stored>(stored));
  }
  static const json::Record<User>& json_record();
  bool operator==(const User&) const = default;
};

inline constexpr auto user_fields() {
  return json::each_member<User>(
      json::optional("_id", &User::id), json::required("username", &User::username),
      json::required("email", &User::email), json::required("role", &User::role),
      json::optional("avatarUrl", &User::avatar_url), json::required("xp", &User::xp),
      json::required("level", &User::level), json::required("coins", &User::coins),
      json::defaulted("password", &User::password).omit_when([](const User& u) {
        return u.password.empty();
      }));
}

// What the login view sends: the name (or e-mail) and the password, as typed.
struct LoginCredentials {
  std::string username;  // matched against both the user name and the e-mail
  std::string password;

  static const json::Record<LoginCredentials>& json_record();
};

inline constexpr auto login_credentials_fields() {
  return json::each_member<LoginCredentials>(
      json::required("username", &LoginCredentials::username),
      json::required("password", &LoginCredentials::password));
}

// The outcome of a login: a wrong name or password is one too, without a user.
struct LoginResponse {
  bool success = false;
  std::optional<User> user;
  std::string message;

  static const json::Record<LoginResponse>& json_record();
};

inline constexpr auto login_response_fields() {
  return json::each_member<LoginResponse>(json::required("success", &LoginResponse::success),
                                          json::optional("user", &LoginResponse::user),
                                          json::required("message", &LoginResponse::message));
}

// One entry of a title's chapter list.
struct ChapterInfo {
  std::string id;       // the chapter document's _id; the UI sends it back as `chapterId`
  std::string chapter;  // the chapter number as text
  std::int32_t volume = 0;
  std::string title;
  bool is_paid = false;
  bool is_pending = false;
  std::int64_t views = 0;

  template <class Stored>
  static ChapterInfo from(Stored&& stored) {
    return from_stored<ChapterInfo>(std::forward<Stored>(stored));
  }
  static const json::Record<ChapterInfo>& json_record();
};

inline constexpr auto chapter_info_fields() {
  return json::each_member<ChapterInfo>(
      json::required("id", &ChapterInfo::id), json::required("chapter", &ChapterInfo::chapter),
      json::required("volume", &ChapterInfo::volume), json::required("title", &ChapterInfo::title),
      json::required("is_paid", &ChapterInfo::is_paid),
      json::required("is_pending", &ChapterInfo::is_pending),
      json::required("views", &ChapterInfo::views));
}

// One chapter's content: the text, or the page images of a manga chapter.
struct ChapterContent {
  std::string title;
  std::string content;             // empty for a manga chapter
  std::vector<std::string> pages;  // empty for a text chapter
  bool is_paid = false;
  std::int32_t price = 0;

  template <class Stored>
  static ChapterContent from(Stored&& stored) {
    return from_stored<ChapterContent>(std::forward<Stored>(stored));
  }
  static const json::Record<ChapterContent>& json_record();
};

inline constexpr auto chapter_content_fields() {
  return json::each_member<ChapterContent>(json::required("title", &ChapterContent::title),
                                           json::required("content", &ChapterContent::content),
                                           json::required("pages", &ChapterContent::pages),
                                           json::required("is_paid", &ChapterContent::is_paid),
                                           json::required("price", &ChapterContent::price));
}

// One notification of a user.
struct Notification {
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

  template <class Stored>
  static Notification from(Stored&& stored) {
    return from_stored<Notification>(std::forward<Stored>(stored));
  }
  static const json::Record<Notification>& json_record();
};

inline constexpr auto notification_fields() {
  return json::each_member<Notification>(
      json::optional("_id", &Notification::id), json::required("userId", &Notification::user_id),
      json::required("type", &Notification::type), json::required("title", &Notification::title),
      json::required("message", &Notification::message),
      json::required("isRead", &Notification::is_read),
      json::optional("createdAt", &Notification::created_at),
      json::optional("novel_id", &Notification::novel_id),
      json::optional("novel_title", &Notification::novel_title),
      json::optional("chapter_number", &Notification::chapter_number));
}

// What the back end learns of a local file it opens.
struct BookMetadata {
  std::optional<std::string> id;  // always absent
  std::string title;
  std::string author;
  std::optional<std::string> cover_image;  // Base64 of the EPUB cover
  std::uint64_t page_count = 0;
  std::string format;  // "txt", "html", "pdf", "epub" or "cbz"

  static const json::Record<BookMetadata>& json_record();
};

inline constexpr auto book_metadata_fields() {
  return json::each_member<BookMetadata>(json::optional("id", &BookMetadata::id),
                                         json::required("title", &BookMetadata::title),
                                         json::required("author", &BookMetadata::author),
                                         json::optional("cover_image", &BookMetadata::cover_image),
                                         json::required("page_count", &BookMetadata::page_count),
                                         json::required("format", &BookMetadata::format));
}

// One EPUB chapter: the book's title and the chapter document as stored.
struct EpubChapter {
  std::string title;
  std::string content;

  static const json::Record<EpubChapter>& json_record();
};

inline constexpr auto epub_chapter_fields() {
  return json::each_member<EpubChapter>(
      // The page shows only the chapter's document.
      json::defaulted("title", &EpubChapter::title),
      json::required("content", &EpubChapter::content));
}

// One entry of a user's reading list, with its novel's title, cover and author.
struct ReadingListItem {
  std::optional<std::string> id;  // "_id"
  std::string user_id;
  std::string novel_id;
  std::string status;
  std::optional<double> rating;            // null also when not finite
  std::optional<std::string> added_at;     // "addedAt", the date-time text
  std::optional<std::string> novel_title;  // the novel's fields: none unless it was found
  std::optional<std::string> novel_cover;  // none also when the cover address is empty
  std::optional<std::string> novel_author;

  template <class Stored>
  static ReadingListItem from(Stored&& stored) {
    return from_stored<ReadingListItem>(std::forward<Stored>(stored));
  }
  static const json::Record<ReadingListItem>& json_record();
};

inline constexpr auto reading_list_item_fields() {
  return json::each_member<ReadingListItem>(
      json::optional("_id", &ReadingListItem::id),
      json::required("user_id", &ReadingListItem::user_id),
      json::required("novel_id", &ReadingListItem::novel_id),
      json::required("status", &ReadingListItem::status),
      // The page shows a rating as the 32-bit value it reads; as text it is written with its
      // shortest digits, as the entry that add_to_reading_list answers writes it.
      json::optional("rating", &ReadingListItem::rating, json::read_f32)
          .written_by(json::write_rating_field),
      json::optional("addedAt", &ReadingListItem::added_at),
      json::optional("novel_title", &ReadingListItem::novel_title),
      json::optional("novel_cover", &ReadingListItem::novel_cover),
      json::optional("novel_author", &ReadingListItem::novel_author));
}

// One downloaded chapter, in the offline file and in the offline commands' answers.
struct OfflineChapter {
  std::string id;
  std::int32_t chapter_number = 0;
  std::string title;
  // For a manga chapter: the compact JSON array of its page addresses. Opaque here.
  std::string content;
  bool is_manga = false;

  static const json::Record<OfflineChapter>& json_record();
  bool operator==(const OfflineChapter&) const = default;
};

inline constexpr auto offline_chapter_fields() {
  return json::each_member<OfflineChapter>(
      json::required("id", &OfflineChapter::id),
      json::required("chapter_number", &OfflineChapter::chapter_number),
      json::required("title", &OfflineChapter::title),
      json::required("content", &OfflineChapter::content),
      json::required("is_manga", &OfflineChapter::is_manga));
}

// One saved novel with its downloaded chapters.
struct OfflineNovel {
  std::string id;
  std::string title;
  std::string author;
  std::optional<std::string> cover_image;
  std::int32_t page_count = 0;
  std::string format;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  // Ascending chapter_number once the store has added one; a loaded list is kept as the file
  // gives it.
  std::vector<OfflineChapter> chapters;

  static const json::Record<OfflineNovel>& json_record();
  bool operator==(const OfflineNovel&) const = default;
};

inline constexpr auto offline_novel_fields() {
  return json::each_member<OfflineNovel>(json::required("id", &OfflineNovel::id),
                                         json::required("title", &OfflineNovel::title),
                                         json::required("author", &OfflineNovel::author),
                                         json::optional("cover_image", &OfflineNovel::cover_image),
                                         json::required("page_count", &OfflineNovel::page_count),
                                         json::required("format", &OfflineNovel::format),
                                         json::optional("description", &OfflineNovel::description),
                                         json::required("tags", &OfflineNovel::tags),
                                         json::required("chapters", &OfflineNovel::chapters));
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::records
