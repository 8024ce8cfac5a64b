#include "backend/commands/catalog.hpp"

#include "backend/commands/chapter_lookup.hpp"
#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "common/json_read.hpp"
#include "common/records.hpp"
#include "common/manga.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

NovelResponse NovelResponse::from(models::Novel novel) {
  NovelResponse out;
  out.id = novel.id.to_hex();
  out.title = std::move(novel.title);
  out.type = std::move(novel.type);
  out.alt = std::move(novel.alt);
  out.cover_url = std::move(novel.cover_url);
  out.description = std::move(novel.description);
  out.author = std::move(novel.author);
  out.artist = std::move(novel.artist);
  out.status = std::move(novel.status);
  out.release_year = std::move(novel.release_year);
  out.genres = std::move(novel.genres);
  out.tags = std::move(novel.tags);
  out.views = novel.views;
  out.chapters = novel.chapters;
  out.rating = novel.rating;
  return out;
}

const json::Record<NovelResponse>& NovelResponse::json_record() {
  static const json::Record<NovelResponse> record("NovelResponse",
                                                  records::novel_fields<NovelResponse>());
  return record;
}

Json NovelResponse::to_json() const {
  return json_record().write(*this);
}

ChapterInfo ChapterInfo::from(const models::Chapter& c) {
  return ChapterInfo{.id = c.id.to_hex(),
                     .chapter = c.chapter.to_string(),
                     .volume = c.volume,
                     .title = c.title,
                     .is_paid = c.is_paid,
                     .is_pending = c.is_pending,
                     .views = c.views};
}

ChapterInfo ChapterInfo::from(const models::MangaChapter& c) {
  return ChapterInfo{.id = c.id.to_hex(),
                     .chapter = c.chapter,
                     .volume = c.volume,
                     .title = c.title,
                     .is_paid = c.is_paid,
                     .is_pending = c.is_pending,
                     .views = c.views};
}

const json::Record<ChapterInfo>& ChapterInfo::json_record() {
  static const json::Record<ChapterInfo> record("ChapterInfo",
                                                records::chapter_info_fields<ChapterInfo>());
  return record;
}

Json ChapterInfo::to_json() const {
  return json_record().write(*this);
}

ChapterContent ChapterContent::from(models::Chapter c) {
  return ChapterContent{.title = std::move(c.title),
                        .content = std::move(c.content),
                        .pages = {},
                        .is_paid = c.is_paid,
                        .price = c.price};
}

ChapterContent ChapterContent::from(models::MangaChapter c) {
  return ChapterContent{.title = std::move(c.title),
                        .content = {},
                        .pages = std::move(c.pages),
                        .is_paid = c.is_paid,
                        .price = c.price};
}

const json::Record<ChapterContent>& ChapterContent::json_record() {
  static const json::Record<ChapterContent> record(
      "ChapterContent", records::chapter_content_fields<ChapterContent>());
  return record;
}

Json ChapterContent::to_json() const {
  return json_record().write(*this);
}

Answer fetch_online_novels(std::string_view mongo_uri) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::parse_and_create);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto novels = conn->collection("novels");

  db::Doc filter, opts;
  db::append_sort(opts.get(), "views", -1);
  BSON_APPEND_INT64(opts.get(), "limit", kCatalogLimit);

  auto cursor = db::find<models::Novel>(novels.get(), filter.get(), opts.get());
  if (!cursor) {
    return common::unexpected(conn->scrub("Failed to query database: " + cursor.error()));
  }
  Json list = Json::array();
  for (;;) {
    auto novel = cursor->next();
    if (!novel) return common::unexpected(conn->scrub("Failed to read cursor: " + novel.error()));
    if (!*novel) break;
    list.push_back(NovelResponse::from(std::move(**novel)).to_json());
  }
  if (list.empty()) return common::unexpected(std::string("No novels found in database 'Novel'"));
  return list;
}

Answer get_novel_by_id(std::string_view mongo_uri, std::string_view novel_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::bare);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(novel_id);
  if (!oid) return common::unexpected("Invalid novel ID: " + oid.error());
  auto novels = conn->collection("novels");

  auto novel = db::find_by_id<models::Novel>(novels.get(), *oid);
  if (!novel) return common::unexpected(conn->scrub("Failed to fetch novel: " + novel.error()));
  if (!*novel) return common::unexpected(std::string("Novel not found"));
  return NovelResponse::from(std::move(**novel)).to_json();
}

namespace {

template <class R>
Answer chapter_list(const db::Connection& conn, mongoc_collection_t* coll, const bson_t* filter,
                    std::string_view novel_id) {
  db::Doc opts;
  db::append_sort(opts.get(), "chapter", 1);

  auto cursor = db::find<R>(coll, filter, opts.get());
  if (!cursor) return common::unexpected(conn.scrub(cursor.error()));
  Json list = Json::array();
  for (;;) {
    auto chapter = cursor->next();
    if (!chapter) return common::unexpected(conn.scrub(chapter.error()));
    if (!*chapter) break;
    list.push_back(ChapterInfo::from(**chapter).to_json());
  }
  if (list.empty())
    return common::unexpected("No chapters found for novel ID: " + std::string(novel_id));
  return list;
}

}  // namespace

Answer fetch_novel_chapters(std::string_view mongo_uri, std::string_view novel_id) {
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
    db::append_oid(filter.get(), "novel_id", *oid);
    return chapter_list<models::MangaChapter>(*conn, coll.get(), filter.get(), novel_id);
  }
  // Text chapters keep the novel's id as text: matched exactly as the page sent it.
  auto coll = conn->collection("chapters");
  db::append_text(filter.get(), "novel_id", novel_id);
  return chapter_list<models::Chapter>(*conn, coll.get(), filter.get(), novel_id);
}

Answer fetch_chapter_content(std::string_view mongo_uri, std::string_view chapter_id,
                             bool is_manga) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::bare);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(chapter_id);
  if (!oid) return common::unexpected(std::move(oid).error());
  auto chapter = find_chapter_by_id(*conn, *oid, is_manga);
  if (!chapter) return common::unexpected(conn->scrub(chapter.error()));
  if (!*chapter) return common::unexpected("Chapter not found: " + std::string(chapter_id));
  return std::visit(
      [](auto& record) { return ChapterContent::from(std::move(record)).to_json(); }, **chapter);
}

}  // namespace commands
