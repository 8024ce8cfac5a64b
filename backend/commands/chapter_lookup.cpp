/*
 * Looks a chapter up by its identifier in one collection and hands it back as the variant that
 * covers both kinds. The caller's flag picks the collection and the record type together.
 */
#include "backend/commands/chapter_lookup.hpp"

#include "backend/commands/db_ops.hpp"

namespace commands {

namespace {

template <class R>
common::Expected<std::optional<ChapterRecord>> find_in(const db::Connection& conn,
                                                       const char* collection,
                                                       const bson_oid_t& oid) {
  auto coll = conn.collection(collection);
  auto found = db::find_by_id<R>(coll.get(), oid);
  if (!found) return common::unexpected(std::move(found).error());
  // No match is a success that holds nothing, so callers can tell it from a failed read.
  if (!*found) return std::optional<ChapterRecord>();
  return std::optional<ChapterRecord>(std::move(**found));
}

}  // namespace

common::Expected<std::optional<ChapterRecord>> find_chapter_by_id(const db::Connection& conn,
                                                                  const bson_oid_t& oid,
                                                                  bool is_manga) {
  // Type and collection have to stay paired, since a document is read by the fields its type
  // requires.
  if (is_manga) return find_in<models::MangaChapter>(conn, "manga_chapters", oid);
  return find_in<models::Chapter>(conn, "chapters", oid);
}

}  // namespace commands
