/*
 * Lists, adds to and removes from a user's reading list, held in the reading_lists collection with
 * one novel id per entry. Each command connects, parses its ids and then queries, so a connection
 * error is reported ahead of a malformed id. Listing reads all entries first, looks up their
 * novels in bulk and joins the two in memory. Adding updates the entry found for the user and
 * novel, or inserts a new one. Error texts from database calls made after connecting pass through
 * conn->scrub before they are returned.
 */
#include "backend/commands/reading_list.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/stored_forms.hpp"
#include "backend/models/novel.hpp"
#include "common/expected.hpp"
#include "common/json_text_writer.hpp"

namespace commands {

namespace records = common::records;

namespace {

struct Ids {
  bson_oid_t user;
  bson_oid_t novel;
};

// The user id is parsed first, so when both ids are malformed the error names the user id.
common::Expected<Ids> parse_ids(std::string_view user_id, std::string_view novel_id) {
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());
  auto novel = db::parse_object_id(novel_id);
  if (!novel) return common::unexpected("Invalid novel ID: " + novel.error());
  return Ids{*user, *novel};
}

// {user_id, novel_id}
void by_pair(db::Doc& filter, const Ids& ids) {
  db::append_oid(filter.get(), "user_id", ids.user);
  db::append_oid(filter.get(), "novel_id", ids.novel);
}

// What an entry takes from its novel.
struct NovelFields {
  std::string title;
  std::string author;
  std::optional<std::string> cover;  // none when the cover address is empty
};

// The novels of `ids` (sorted, distinct), looked up by `_id` `$in` in chunks; an id maps to its
// fields when its document was found and read as a models::Novel. A failed query or cursor
// step, or a document that cannot be read, leaves its ids without fields and is not reported:
// the entries are still listed, as with a novel that is gone.
std::vector<std::optional<NovelFields>> look_up_novels(mongoc_collection_t* novels,
                                                       const std::vector<models::ObjectId>& ids) {
  // found runs parallel to ids: found[k] belongs to ids[k], and stays empty until a readable
  // document for that id turns up.
  std::vector<std::optional<NovelFields>> found(ids.size());
  for (std::size_t begin = 0; begin < ids.size(); begin += kReadingListLookupChunk) {
    // The last chunk may be shorter. With a chunk size of 100, 250 ids would give the ranges 0 to
    // 100, 100 to 200 and 200 to 250, each end excluded.
    const std::size_t end = std::min(ids.size(), begin + kReadingListLookupChunk);
    db::Doc filter;
    bson_t by_id, in;
    BSON_APPEND_DOCUMENT_BEGIN(filter.get(), "_id", &by_id);
    BSON_APPEND_ARRAY_BEGIN(&by_id, "$in", &in);
    for (std::size_t i = begin; i < end; ++i) {
      char key[16];
      const char* key_text;
      // BSON arrays are documents keyed "0", "1", "2" and so on, so the keys restart at 0 in each
      // chunk. key_text may point into key, which therefore has to live until the append below.
      bson_uint32_to_string(static_cast<std::uint32_t>(i - begin), &key_text, key, sizeof key);
      db::append_oid(&in, key_text, ids[i]);
    }
    // Nested documents are closed from the inside out; the filter is not complete until both are
    // closed.
    bson_append_array_end(&by_id, &in);
    bson_append_document_end(filter.get(), &by_id);

    auto cursor = db::find_raw(novels, filter.get(), nullptr);
    // Only this chunk goes without fields; the later chunks are still queried.
    if (!cursor) continue;
    for (;;) {
      const bson_t* doc = nullptr;
      // A failed step and the end of the results both end this chunk, and the novels already read
      // keep their fields.
      if (!cursor->next(doc) || doc == nullptr) break;
      auto novel = models::Novel::deserialize(*doc);
      if (!novel) continue;
      // Documents come back in no promised order, so the position is found by binary search in
      // this chunk's range, which is sorted because ids is. The check below skips an id that is
      // not in the range, as lower_bound then gives the end or a larger id.
      const auto at = std::lower_bound(ids.begin() + begin, ids.begin() + end, novel->id);
      if (at == ids.begin() + end || *at != novel->id) continue;
      NovelFields& fields = found[at - ids.begin()].emplace();
      fields.title = std::move(novel->title);
      fields.author = std::move(novel->author);
      if (!novel->cover_url.empty()) fields.cover = std::move(novel->cover_url);
    }
  }
  return found;
}

}  // namespace

namespace {

// What the UI gets of a stored entry; its novel's fields come from the novel.
constexpr auto kEntryTaken = records::projection<ReadingListResponse>(
    records::take(&ReadingListResponse::id, &models::ReadingList::id, hex_text),
    records::take(&ReadingListResponse::user_id, &models::ReadingList::user_id, hex_text),
    records::take(&ReadingListResponse::novel_id, &models::ReadingList::novel_id, hex_text),
    records::take(&ReadingListResponse::status, &models::ReadingList::status),
    records::take(&ReadingListResponse::rating, &models::ReadingList::rating),
    records::take(&ReadingListResponse::added_at, &models::ReadingList::added_at,
                  optional_datetime_text),
    records::leave(&ReadingListResponse::novel_title),
    records::leave(&ReadingListResponse::novel_cover),
    records::leave(&ReadingListResponse::novel_author));

}  // namespace

// The list keeps the cursor's order, latest updatedAt first, because the novel fields are filled
// in by index and items is never sorted. An entry whose novel was not found stays in the list.
common::Expected<Written<std::vector<ReadingListResponse>>> get_user_reading_list(
    std::string_view mongo_uri, std::string_view user_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto novels = conn->collection("novels");
  auto user = db::parse_object_id(user_id);
  if (!user) return common::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, opts;
  db::append_oid(filter.get(), "user_id", *user);
  db::append_sort(opts.get(), "updatedAt", -1);
  auto cursor = db::find<models::ReadingList>(entries.get(), filter.get(), opts.get());
  if (!cursor)
    return common::unexpected(conn->scrub("Failed to fetch reading list: " + cursor.error()));

  // Every entry first: a failed cursor step ends the command before any novel is looked up.
  std::vector<ReadingListResponse> items;
  // Kept as ObjectId beside items, since the response holds the novel id as text, while the query
  // and the searches need the binary form.
  std::vector<models::ObjectId> novel_of;  // per entry
  for (;;) {
    auto entry = cursor->next();
    if (!entry) return common::unexpected(conn->scrub(entry.error()));
    // An empty optional is the normal end of the cursor, unlike the error handled above.
    if (!*entry) break;
    items.push_back(ReadingListResponse::from(**entry));
    novel_of.push_back((*entry)->novel_id);
  }

  // Each novel once, however many entries name it.
  std::vector<models::ObjectId> ids = novel_of;
  // unique drops only neighbouring duplicates, and both lower_bound searches need sorted ids.
  // Novels B, A, B become A, B, B and then A, B, while novel_of keeps the order of the entries.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const auto found = look_up_novels(novels.get(), ids);

  for (std::size_t i = 0; i < items.size(); ++i) {
    ReadingListResponse& item = items[i];
    // Every id in novel_of is also in ids, so the search always hits and needs no check against
    // the end.
    const auto at = std::lower_bound(ids.begin(), ids.end(), novel_of[i]);
    if (const auto& fields = found[at - ids.begin()]) {
      // The fields are copied, not moved, because several entries may name the same novel and read
      // the same slot.
      item.novel_title = fields->title;
      item.novel_author = fields->author;
      item.novel_cover = fields->cover;
    }
  }
  // Written by the text writer: each rating by write_rating_field, with its shortest digits.
  Written<std::vector<ReadingListResponse>> list;
  common::json::JsonTextWriter writer(common::json::JsonTextWriter::Layout::compact,
                                      common::json::JsonTextWriter::NotUtf8::replace);
  writer.into(list.text);
  common::json::write_text(writer, items);
  return list;
}

// Adding a novel that is already listed changes the status of its entry and makes no second one.
// Either way the entry is returned as JSON built from the object in memory, without reading it
// back.
common::Expected<Written<common::json::Value>> add_to_reading_list(std::string_view mongo_uri,
                                                                   std::string_view user_id,
                                                                   std::string_view novel_id,
                                                                   std::string_view status) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto ids = parse_ids(user_id, novel_id);
  if (!ids) return common::unexpected(std::move(ids).error());

  db::Doc pair;
  by_pair(pair, *ids);
  auto existing = db::find_one<models::ReadingList>(entries.get(), pair.get());
  if (!existing)
    return common::unexpected(conn->scrub("Failed to check existing: " + existing.error()));

  if (*existing) {
    models::ReadingList entry = std::move(**existing);
    db::Doc filter, update;
    // The update goes by the _id of the entry just read, so it targets that document and not the
    // pair.
    db::append_oid(filter.get(), "_id", entry.id);
    bson_t set;
    // $set touches status and updatedAt only; rating, progress and the time of adding stay as
    // stored.
    BSON_APPEND_DOCUMENT_BEGIN(update.get(), "$set", &set);
    db::append_text(&set, "status", status);
    BSON_APPEND_DATE_TIME(&set, "updatedAt", db::now_millis());
    bson_append_document_end(update.get(), &set);
    if (auto updated = db::update_one(entries.get(), filter.get(), update.get()); !updated)
      return common::unexpected(conn->scrub("Failed to update: " + updated.error()));
    // The entry as it was read, with the new status (its updatedAt is the one read).
    entry.status = std::string(status);
    return Written<common::json::Value>{entry.to_json()};
  }

  bson_oid_t fresh;
  // The id is generated here and not by the server, so the returned JSON can carry it.
  bson_oid_init(&fresh, nullptr);
  models::ReadingList entry;
  entry.id = db::to_model(fresh);
  entry.user_id = db::to_model(ids->user);
  entry.novel_id = db::to_model(ids->novel);
  entry.status = std::string(status);
  entry.progress.last_chapter = 0;
  entry.progress.last_volume = 1;
  // The clock is read once for each field, so the two times of a new entry can differ slightly.
  entry.added_at = models::DateTime{db::now_millis()};
  entry.updated_at = models::DateTime{db::now_millis()};
  db::Doc document;
  entry.write_bson(document.get());
  if (auto inserted = db::insert_one(entries.get(), document.get()); !inserted)
    return common::unexpected(conn->scrub("Failed to insert: " + inserted.error()));
  return Written<common::json::Value>{entry.to_json()};
}

// Gives true when an entry was deleted and false when none matched the pair, so removing a novel
// that is not listed is not an error. Errors are kept for a failed connection, a malformed id or a
// failed delete.
common::Expected<bool> remove_from_reading_list(std::string_view mongo_uri,
                                                std::string_view user_id,
                                                std::string_view novel_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto ids = parse_ids(user_id, novel_id);
  if (!ids) return common::unexpected(std::move(ids).error());

  db::Doc pair;
  by_pair(pair, *ids);
  auto deleted = db::delete_one(entries.get(), pair.get());
  if (!deleted) return common::unexpected(conn->scrub("Failed to delete: " + deleted.error()));
  return *deleted > 0;
}

}  // namespace commands

// The answer record as the back end writes it.
const common::json::Record<commands::ReadingListResponse>&
commands::ReadingListResponse::json_record() {
  return common::json::record_of("ReadingListResponse",
                                 common::records::reading_list_item_fields());
}

commands::ReadingListResponse common::records::Projection<
    models::ReadingList, commands::ReadingListResponse>::make(const models::ReadingList& entry) {
  // The result still lacks the novel's title, author and cover, which kEntryTaken leaves out;
  // get_user_reading_list fills them in after its lookup.
  return commands::kEntryTaken.make(entry);
}
