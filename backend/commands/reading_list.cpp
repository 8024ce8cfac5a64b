#include "backend/commands/reading_list.hpp"

#include "backend/commands/datetime.hpp"
#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/models/novel.hpp"
#include "backend/models/rating_json.hpp"
#include "backend/models/text_form.hpp"

namespace commands {

namespace {

struct Ids {
  bson_oid_t user;
  bson_oid_t novel;
};

std::expected<Ids, std::string> parse_ids(std::string_view user_id, std::string_view novel_id) {
  auto user = db::parse_object_id(user_id);
  if (!user) return std::unexpected("Invalid user ID: " + user.error());
  auto novel = db::parse_object_id(novel_id);
  if (!novel) return std::unexpected("Invalid novel ID: " + novel.error());
  return Ids{*user, *novel};
}

// {user_id, novel_id}
void by_pair(db::Doc& filter, const Ids& ids) {
  db::append_oid(filter.get(), "user_id", ids.user);
  db::append_oid(filter.get(), "novel_id", ids.novel);
}

}  // namespace

ReadingListResponse ReadingListResponse::from(const models::ReadingList& entry) {
  ReadingListResponse out;
  out.id = entry.id.to_hex();
  out.user_id = entry.user_id.to_hex();
  out.novel_id = entry.novel_id.to_hex();
  out.status = entry.status;
  out.rating = entry.rating;
  if (entry.added_at) out.added_at = datetime_text(entry.added_at->millis);
  return out;
}

void ReadingListResponse::serialize(std::string& out) const {
  bool has_entry = true;
  auto member = [&out](std::string_view key, bool first = false) {
    if (!first) out += ',';
    models::text::append_json_string(out, key);
    out += ':';
  };
  auto text = [&out](const std::optional<std::string>& value) {
    if (value)
      models::text::append_json_string(out, *value);
    else
      out += "null";
  };
  out += '{';
  member("_id", true);
  text(id);
  member("user_id");
  models::text::append_json_string(out, user_id);
  member("novel_id");
  models::text::append_json_string(out, novel_id);
  member("status");
  models::text::append_json_string(out, status);
  models::write_rating_field(out, has_entry, rating);
  member("addedAt");
  text(added_at);
  member("novel_title");
  text(novel_title);
  member("novel_cover");
  text(novel_cover);
  member("novel_author");
  text(novel_author);
  out += '}';
}

RawAnswer get_user_reading_list(std::string_view mongo_uri, std::string_view user_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return std::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto novels = conn->collection("novels");
  auto user = db::parse_object_id(user_id);
  if (!user) return std::unexpected("Invalid user ID: " + user.error());

  db::Doc filter, opts;
  db::append_oid(filter.get(), "user_id", *user);
  db::append_sort(opts.get(), "updatedAt", -1);
  auto cursor = db::find<models::ReadingList>(entries.get(), filter.get(), opts.get());
  if (!cursor)
    return std::unexpected(conn->scrub("Failed to fetch reading list: " + cursor.error()));

  std::string list = "[";
  for (;;) {
    auto entry = cursor->next();
    if (!entry) return std::unexpected(conn->scrub(entry.error()));
    if (!*entry) break;
    ReadingListResponse item = ReadingListResponse::from(**entry);
    // A novel that is gone or cannot be read leaves the entry without its fields.
    if (auto novel = db::find_by_id<models::Novel>(novels.get(), (*entry)->novel_id);
        novel && *novel) {
      item.novel_title = std::move((*novel)->title);
      item.novel_author = std::move((*novel)->author);
      if (!(*novel)->cover_url.empty()) item.novel_cover = std::move((*novel)->cover_url);
    }
    if (list.size() > 1) list += ',';
    item.serialize(list);
  }
  list += ']';
  return RawJson{std::move(list)};
}

RawAnswer add_to_reading_list(std::string_view mongo_uri, std::string_view user_id,
                              std::string_view novel_id, std::string_view status) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return std::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto ids = parse_ids(user_id, novel_id);
  if (!ids) return std::unexpected(std::move(ids).error());

  db::Doc pair;
  by_pair(pair, *ids);
  auto existing = db::find_one<models::ReadingList>(entries.get(), pair.get());
  if (!existing)
    return std::unexpected(conn->scrub("Failed to check existing: " + existing.error()));

  if (*existing) {
    models::ReadingList entry = std::move(**existing);
    db::Doc filter, update;
    db::append_oid(filter.get(), "_id", entry.id);
    bson_t set;
    BSON_APPEND_DOCUMENT_BEGIN(update.get(), "$set", &set);
    db::append_text(&set, "status", status);
    BSON_APPEND_DATE_TIME(&set, "updatedAt", db::now_millis());
    bson_append_document_end(update.get(), &set);
    if (auto updated = db::update_one(entries.get(), filter.get(), update.get()); !updated)
      return std::unexpected(conn->scrub("Failed to update: " + updated.error()));
    // The entry as it was read, with the new status (its updatedAt is the one read).
    entry.status = std::string(status);
    return RawJson{entry.to_json()};
  }

  bson_oid_t fresh;
  bson_oid_init(&fresh, nullptr);
  models::ReadingList entry;
  entry.id = db::to_model(fresh);
  entry.user_id = db::to_model(ids->user);
  entry.novel_id = db::to_model(ids->novel);
  entry.status = std::string(status);
  entry.progress.last_chapter = 0;
  entry.progress.last_volume = 1;
  entry.added_at = models::DateTime{db::now_millis()};
  entry.updated_at = models::DateTime{db::now_millis()};
  db::Doc document;
  entry.write_bson(document.get());
  if (auto inserted = db::insert_one(entries.get(), document.get()); !inserted)
    return std::unexpected(conn->scrub("Failed to insert: " + inserted.error()));
  return RawJson{entry.to_json()};
}

Answer remove_from_reading_list(std::string_view mongo_uri, std::string_view user_id,
                                std::string_view novel_id) {
  auto conn = db::connect(mongo_uri, db::Fallback::none, db::ConnectStyle::prefixed);
  if (!conn) return std::unexpected(std::move(conn).error());
  auto entries = conn->collection("reading_lists");
  auto ids = parse_ids(user_id, novel_id);
  if (!ids) return std::unexpected(std::move(ids).error());

  db::Doc pair;
  by_pair(pair, *ids);
  auto deleted = db::delete_one(entries.get(), pair.get());
  if (!deleted) return std::unexpected(conn->scrub("Failed to delete: " + deleted.error()));
  return Json(*deleted > 0);
}

}  // namespace commands
