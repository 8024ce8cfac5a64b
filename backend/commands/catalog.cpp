/*
 * Answers the catalogue commands from the database: connect, parse the identifier where there is
 * one, query, then turn the stored records into the page's records. The first step that fails ends
 * the command with an error text, and errors from queries and cursors go through the connection's
 * scrub first. What each answer member is filled with is set by the constexpr tables at the top.
 * These are local to this file, so the Projection specialisations at the end are the way in for
 * other callers.
 */
#include "backend/commands/catalog.hpp"

#include <functional>

#include "backend/commands/chapter_lookup.hpp"
#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/stored_forms.hpp"
#include "common/json_read.hpp"
#include "common/manga.hpp"
#include "common/records.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

namespace {

// What the page gets of a stored title. The stored fields that it does not take (the cover's
// blur, the age rating, the other titles, the ratings, badges, awards, picks, relations and
// dates) are not answered.
constexpr auto kNovelTaken = records::projection<NovelResponse>(
    records::take(&NovelResponse::id, &models::Novel::id, hex_text),
    records::take(&NovelResponse::title, &models::Novel::title),
    records::take(&NovelResponse::type, &models::Novel::type),
    records::take(&NovelResponse::alt, &models::Novel::alt),
    records::take(&NovelResponse::cover_url, &models::Novel::cover_url),
    records::take(&NovelResponse::description, &models::Novel::description),
    records::take(&NovelResponse::author, &models::Novel::author),
    records::take(&NovelResponse::artist, &models::Novel::artist),
    records::take(&NovelResponse::status, &models::Novel::status),
    records::take(&NovelResponse::release_year, &models::Novel::release_year),
    records::take(&NovelResponse::genres, &models::Novel::genres),
    records::take(&NovelResponse::tags, &models::Novel::tags),
    records::take(&NovelResponse::views, &models::Novel::views),
    records::take(&NovelResponse::chapters, &models::Novel::chapters),
    records::take(&NovelResponse::rating, &models::Novel::rating));

// A chapter list's entry, of a text chapter and of a manga chapter.
template <class Stored>
consteval auto chapter_info_taken(auto chapter_text) {
  // Serves both chapter kinds because their members share these names. Only the chapter number is
  // held in different forms, so its conversion is passed in.
  return records::projection<ChapterInfo>(
      records::take(&ChapterInfo::id, &Stored::id, hex_text),
      records::take(&ChapterInfo::chapter, &Stored::chapter, chapter_text),
      records::take(&ChapterInfo::volume, &Stored::volume),
      records::take(&ChapterInfo::title, &Stored::title),
      records::take(&ChapterInfo::is_paid, &Stored::is_paid),
      records::take(&ChapterInfo::is_pending, &Stored::is_pending),
      records::take(&ChapterInfo::views, &Stored::views));
}
// The number of a text chapter is an object and has to be written out: a stored 2.5 is answered as
// "2.5", a stored 3.0 as "3".
constexpr auto kChapterInfoTaken = chapter_info_taken<models::Chapter>(
    [](const models::ChapterNumber& number) { return number.to_string(); });
// Here the stored number is already the text to answer, so it passes through unchanged.
constexpr auto kMangaChapterInfoTaken = chapter_info_taken<models::MangaChapter>(std::identity{});

// What the reader gets of a chapter: a text chapter has no pages, a manga chapter no text.
constexpr auto kChapterContentTaken = records::projection<ChapterContent>(
    records::take(&ChapterContent::title, &models::Chapter::title),
    records::take(&ChapterContent::content, &models::Chapter::content),
    records::leave(&ChapterContent::pages),
    records::take(&ChapterContent::is_paid, &models::Chapter::is_paid),
    records::take(&ChapterContent::price, &models::Chapter::price));
constexpr auto kMangaChapterContentTaken = records::projection<ChapterContent>(
    records::take(&ChapterContent::title, &models::MangaChapter::title),
    records::leave(&ChapterContent::content),
    records::take(&ChapterContent::pages, &models::MangaChapter::pages),
    records::take(&ChapterContent::is_paid, &models::MangaChapter::is_paid),
    records::take(&ChapterContent::price, &models::MangaChapter::price));

}  // namespace

// Reads the cursor to its end before answering, so one record that cannot be read fails the whole
// list instead of being skipped. No titles at all is an error too, not an empty list.
common::Expected<std::vector<NovelResponse>> fetch_online_novels(std::string_view mongo_uri) {
  // An empty connection string leads to the default one. This connect style puts "Failed to parse
  // URI: " before the complaint about a malformed string, where the bare style of the other
  // commands gives the complaint alone.
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::parse_and_create);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto novels = conn->collection("novels");

  db::Doc filter, opts;
  // The sort runs in the database ahead of the limit, so it is the least viewed titles that are
  // cut off. A title without the field sorts below any number, even a negative one.
  db::append_sort(opts.get(), "views", -1);
  BSON_APPEND_INT64(opts.get(), "limit", kCatalogLimit);

  auto cursor = db::find<models::Novel>(novels.get(), filter.get(), opts.get());
  if (!cursor) {
    return common::unexpected(conn->scrub("Failed to query database: " + cursor.error()));
  }
  std::vector<NovelResponse> list;
  // A step of the cursor has three outcomes: an error, an empty optional at the end, or a record.
  // The error has to be tested first, since the optional exists only when there was none.
  for (;;) {
    auto novel = cursor->next();
    if (!novel) return common::unexpected(conn->scrub("Failed to read cursor: " + novel.error()));
    if (!*novel) break;
    // The stored record is not read again, so its texts and lists are moved into the answer rather
    // than copied.
    list.push_back(NovelResponse::from(std::move(**novel)));
  }
  if (list.empty()) return common::unexpected(std::string("No novels found in database 'Novel'"));
  return list;
}

// The connection is opened before the identifier is looked at, so when both are bad the caller
// gets the connection's error. A well-formed identifier that matches nothing gives "Novel not
// found", kept apart from a title that exists but cannot be read.
common::Expected<NovelResponse> get_novel_by_id(std::string_view mongo_uri,
                                                std::string_view novel_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::bare);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(novel_id);
  if (!oid) return common::unexpected("Invalid novel ID: " + oid.error());
  auto novels = conn->collection("novels");

  auto novel = db::find_by_id<models::Novel>(novels.get(), *oid);
  if (!novel) return common::unexpected(conn->scrub("Failed to fetch novel: " + novel.error()));
  if (!*novel) return common::unexpected(std::string("Novel not found"));
  return NovelResponse::from(std::move(**novel));
}

namespace {

// R is the stored record type and has to fit the collection and filter passed in, since a document
// lacking a field that R requires ends the list with an error. The errors carry no prefix, and an
// empty result names the identifier as the page sent it.
template <class R>
common::Expected<std::vector<ChapterInfo>> chapter_list(const db::Connection& conn,
                                                        mongoc_collection_t* coll,
                                                        const bson_t* filter,
                                                        std::string_view novel_id) {
  db::Doc opts;
  // Ascending by the stored value, so its type decides the order. Numbers run 1, 2.5, 3 with a
  // text such as "Epilogue" after them, while manga chapters, numbered in text, run "1", "10",
  // "2".
  db::append_sort(opts.get(), "chapter", 1);

  auto cursor = db::find<R>(coll, filter, opts.get());
  if (!cursor) return common::unexpected(conn.scrub(cursor.error()));
  std::vector<ChapterInfo> list;
  for (;;) {
    auto chapter = cursor->next();
    if (!chapter) return common::unexpected(conn.scrub(chapter.error()));
    if (!*chapter) break;
    // Passed by reference and not moved: the entry takes neither the chapter's content nor its
    // pages, so those are not copied.
    list.push_back(ChapterInfo::from(**chapter));
  }
  if (list.empty())
    return common::unexpected("No chapters found for novel ID: " + std::string(novel_id));
  return list;
}

}  // namespace

// Reads the title before its chapters because the title's type decides which collection holds
// them. That first read also tells an unknown title from one that has no chapters yet.
common::Expected<std::vector<ChapterInfo>> fetch_novel_chapters(std::string_view mongo_uri,
                                                                std::string_view novel_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::bare);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(novel_id);
  if (!oid) return common::unexpected(std::move(oid).error());
  auto novels = conn->collection("novels");

  auto novel = db::find_by_id<models::Novel>(novels.get(), *oid);
  if (!novel) return common::unexpected(conn->scrub(novel.error()));
  if (!*novel) return common::unexpected("Novel not found: " + std::string(novel_id));

  db::Doc filter;
  if (common::is_manga_type((*novel)->type)) {
    auto coll = conn->collection("manga_chapters");
    // Manga chapters refer to their title by ObjectId, so the identifier matches in upper or lower
    // case.
    db::append_oid(filter.get(), "novel_id", *oid);
    return chapter_list<models::MangaChapter>(*conn, coll.get(), filter.get(), novel_id);
  }
  // Text chapters keep the novel's id as text: matched exactly as the page sent it.
  auto coll = conn->collection("chapters");
  // Parsing the identifier ignores case but this comparison does not: an upper-case spelling finds
  // the title above, yet no chapter whose novel_id is stored in lower case.
  db::append_text(filter.get(), "novel_id", novel_id);
  return chapter_list<models::Chapter>(*conn, coll.get(), filter.get(), novel_id);
}

// The caller states the chapter's kind, and it is not compared with the title's type. A text
// chapter's identifier with is_manga set is looked for among the manga chapters and ends in
// "Chapter not found".
common::Expected<ChapterContent> fetch_chapter_content(std::string_view mongo_uri,
                                                       std::string_view chapter_id, bool is_manga) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::bare);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(chapter_id);
  if (!oid) return common::unexpected(std::move(oid).error());
  auto chapter = find_chapter_by_id(*conn, *oid, is_manga);
  if (!chapter) return common::unexpected(conn->scrub(chapter.error()));
  if (!*chapter) return common::unexpected("Chapter not found: " + std::string(chapter_id));
  // The lambda is compiled for both kinds, so a kind added to ChapterRecord needs its own
  // Projection to ChapterContent. The double dereference opens the Expected, then the optional,
  // both checked above.
  return std::visit([](auto& record) { return ChapterContent::from(std::move(record)); },
                    **chapter);
}

}  // namespace commands

// The answer records as the back end reads and writes them.
const common::json::Record<commands::NovelResponse>& commands::NovelResponse::json_record() {
  // The fields written come from the list in common::records. The tables above only decide what
  // the members are filled with.
  return common::json::record_of("NovelResponse", common::records::novel_fields());
}

const common::json::Record<commands::ChapterInfo>& commands::ChapterInfo::json_record() {
  return common::json::record_of("ChapterInfo", common::records::chapter_info_fields());
}

const common::json::Record<commands::ChapterContent>& commands::ChapterContent::json_record() {
  return common::json::record_of("ChapterContent", common::records::chapter_content_fields());
}

using commands::ChapterContent;
using commands::ChapterInfo;
using commands::NovelResponse;

// Taken by value so that the texts and lists can be moved on into the answer. A caller that passes
// a named record without moving it keeps its own copy intact.
NovelResponse common::records::Projection<models::Novel, NovelResponse>::make(models::Novel novel) {
  return commands::kNovelTaken.make(std::move(novel));
}
ChapterInfo common::records::Projection<models::Chapter, ChapterInfo>::make(
    const models::Chapter& chapter) {
  return commands::kChapterInfoTaken.make(chapter);
}
ChapterInfo common::records::Projection<models::MangaChapter, ChapterInfo>::make(
    const models::MangaChapter& chapter) {
  return commands::kMangaChapterInfoTaken.make(chapter);
}
// By value for the same reason: the content may be a whole chapter's text.
ChapterContent common::records::Projection<models::Chapter, ChapterContent>::make(
    models::Chapter chapter) {
  return commands::kChapterContentTaken.make(std::move(chapter));
}
ChapterContent common::records::Projection<models::MangaChapter, ChapterContent>::make(
    models::MangaChapter chapter) {
  return commands::kMangaChapterContentTaken.make(std::move(chapter));
}
