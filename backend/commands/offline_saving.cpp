/*
 * Turns a novel described by the UI, or a chapter fetched from the database, into the stored form,
 * and saves it in the offline store. A download runs in two stages: the connection, id check and
 * read come first with no lock held, then the conversion, and then a short locked step that adds
 * the chapter and writes the file. The novel must already be stored by then, or the chapter is
 * refused. Chapter numbers come as integers, floating-point values or text, and are reduced to
 * 32-bit integers by fixed rules that give a value for unusable input instead of an error.
 */
#include "backend/commands/offline_saving.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "backend/commands/chapter_lookup.hpp"
#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"

namespace commands {

// The order of the entries matters as well as their keys, because a novel may come as an array and
// is then read by position: ["i","T","manga","","","A",[],-3] gives id "i" and chapters -3. Just
// "_id" may be missing or null. The name passed to record_of appears in error texts.
const common::json::Record<NovelForOffline>& NovelForOffline::json_record() {
  namespace json = common::json;
  return json::record_of("NovelForOffline",
                         json::each_member<NovelForOffline>(
                             json::optional("_id", &NovelForOffline::id),
                             json::required("title", &NovelForOffline::title),
                             json::required("type", &NovelForOffline::type),
                             json::required("coverUrl", &NovelForOffline::cover_url),
                             json::required("description", &NovelForOffline::description),
                             json::required("author", &NovelForOffline::author),
                             json::required("tags", &NovelForOffline::tags),
                             json::required("chapters", &NovelForOffline::chapters)));
}

// The value is copied because collapsing duplicates changes it and the argument is const.
// Collapsing comes before the read, so an earlier bad value is dropped unchecked: "chapters":"bad"
// followed by "chapters":5 reads as 5.
common::Expected<NovelForOffline> read_novel_for_offline(const common::json::Value& value) {
  common::json::Value single = value;
  single.collapse_duplicates();
  auto novel = NovelForOffline::json_record().read(single);
  if (!novel) return common::unexpected(std::move(novel).error());
  return std::move(*novel);
}

namespace {

namespace records = common::records;
using offline::OfflineNovel;

// What the offline store keeps of a novel the page describes; the chapters are the store's own.
constexpr auto kOfflineNovelTaken = records::projection<OfflineNovel>(
    records::take(&OfflineNovel::id, &NovelForOffline::id,
                  [](std::optional<std::string>&& id) { return std::move(id).value_or(""); }),
    records::take(&OfflineNovel::title, &NovelForOffline::title),
    records::take(&OfflineNovel::author, &NovelForOffline::author),
    records::take(&OfflineNovel::cover_image, &NovelForOffline::cover_url),
    records::take(&OfflineNovel::page_count, &NovelForOffline::chapters),
    records::take(&OfflineNovel::format, &NovelForOffline::type),
    records::take(&OfflineNovel::description, &NovelForOffline::description),
    records::take(&OfflineNovel::tags, &NovelForOffline::tags),
    records::leave(&OfflineNovel::chapters));

}  // namespace

// A missing id becomes the empty text, which then serves as an ordinary key. page_count takes the
// described chapter count, while the list of downloaded chapters starts empty. Empty cover and
// description texts stay texts and do not turn into null.
offline::OfflineNovel to_offline_novel(NovelForOffline novel) {
  return kOfflineNovelTaken.make(std::move(novel));
}

common::Expected<void> save_novel_for_offline(offline::ManagedStorage& storage,
                                              NovelForOffline novel) {
  // The conversion needs nothing from the store, so it is done before the lock is taken.
  offline::OfflineNovel record = to_offline_novel(std::move(novel));
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  auto& store = held->storage();
  // The detail view saves the novel again before every chapter download, so the chapters
  // already downloaded must survive a repeated save.
  if (auto* stored = store.writable_novel(record.id)) {
    // The chapters have to move into the new record before it overwrites the stored one; the other
    // way round they would be lost.
    record.chapters = std::move(stored->chapters);
    *stored = std::move(record);
  } else {
    store.add_novel(std::move(record));
  }
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return {};
}

// Fractions are cut off and values outside the 32-bit range go to the nearest bound, so 7.9 gives
// 7, -3.5 gives -3 and 1e10 gives 2147483647.
std::int32_t chapter_number_from_double(double number) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // NaN compares false with both bounds and would reach the cast, where the result is undefined,
  // so it is caught first.
  if (std::isnan(number)) return 0;
  // Both bounds are exact as doubles. Comparing before the cast matters because casting an
  // out-of-range double to an integer is undefined.
  if (number <= static_cast<double>(lo)) return lo;
  if (number >= static_cast<double>(hi)) return hi;
  return static_cast<std::int32_t>(number);  // truncates toward zero
}

std::int32_t chapter_number_from_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // The negative range reaches one further: "-2147483648" is accepted while "2147483648" gives 0.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value at or below limit before the next multiplication, so
    // the 64-bit arithmetic cannot overflow however long the text is. Leading zeros do no harm, as
    // value stays 0.
    if (value > limit) return 0;
  }
  // The sign is applied in 64 bits, since 2147483648 does not fit in 32 bits until it is negated.
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::string manga_content(const std::vector<std::string>& pages) {
  // dump() throws when a string is not valid UTF-8, so a page name holding the byte 0xff ends up
  // in the handler.
  try {
    return nlohmann::ordered_json(pages).dump();
  } catch (const nlohmann::ordered_json::exception&) {
    return std::string();
  }
}

// An integer passes through unchanged, while the other two kinds follow different rules: the
// double 7.5 gives 7 but the text "7.5" gives 0.
std::int32_t chapter_number_of(const models::ChapterNumber& number) {
  struct Visitor {
    std::int32_t operator()(std::int32_t n) const { return n; }
    std::int32_t operator()(double d) const { return chapter_number_from_double(d); }
    std::int32_t operator()(const std::string& text) const {
      return chapter_number_from_text(text);
    }
  };
  return std::visit(Visitor{}, number.value);
}

// The kind of record held in fetched decides which fields are read; is_manga is merely copied into
// the result. The novel id inside the record is not used, as the caller names the novel to store
// under.
offline::OfflineChapter to_offline_chapter(const FetchedChapter& fetched,
                                           const std::string& chapter_id, bool is_manga) {
  offline::OfflineChapter out;
  out.id = chapter_id;
  out.is_manga = is_manga;
  if (const auto* text = std::get_if<models::Chapter>(&fetched)) {
    out.chapter_number = chapter_number_of(text->chapter);
    out.title = text->title;
    out.content = text->content;
  } else {
    const auto& manga = std::get<models::MangaChapter>(fetched);
    // A manga record keeps its number as text, so it goes straight to the text rule.
    out.chapter_number = chapter_number_from_text(manga.chapter);
    out.title = manga.title;
    out.content = manga_content(manga.pages);
  }
  return out;
}

// The steps run in a fixed order, so with both a bad connection string and a bad chapter id the
// connection error is the one reported.
common::Expected<FetchedChapter> fetch_chapter_for_offline(const std::string& mongo_uri,
                                                           const std::string& chapter_id,
                                                           bool is_manga) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto oid = db::parse_object_id(chapter_id);
  if (!oid) return common::unexpected("Invalid chapter ID: " + oid.error());
  auto found = find_chapter_by_id(*conn, *oid, is_manga);
  // found has two layers: an error here means the read failed, and an empty value further down
  // means it worked but no such chapter exists.
  if (!found) {
    // The client's own error text goes through conn->scrub before it becomes part of the answer.
    return common::unexpected(
        std::string(is_manga ? "Failed to fetch manga chapter: " : "Failed to fetch chapter: ") +
        conn->scrub(std::move(found).error()));
  }
  if (!*found) {
    return common::unexpected(
        std::string(is_manga ? "Manga chapter not found: " : "Chapter not found: ") + chapter_id);
  }
  return std::move(**found);
}

// The stored copy is made as an argument, so the conversion is finished before
// store_downloaded_chapter takes the lock.
common::Expected<void> store_fetched_chapter(offline::ManagedStorage& storage,
                                             const std::string& novel_id,
                                             const std::string& chapter_id, bool is_manga,
                                             const FetchedChapter& fetched) {
  return store_downloaded_chapter(storage, novel_id,
                                  to_offline_chapter(fetched, chapter_id, is_manga));
}

common::Expected<void> download_chapter(offline::ManagedStorage& storage,
                                        const std::string& mongo_uri, const std::string& novel_id,
                                        const std::string& chapter_id, bool is_manga) {
  // All database work happens before the lock, so a slow database never blocks the store.
  auto fetched = fetch_chapter_for_offline(mongo_uri, chapter_id, is_manga);
  // A failed fetch returns before the lock is touched. The novel is checked later, so an invalid
  // chapter id is reported even when the novel is unknown too.
  if (!fetched) return common::unexpected(std::move(fetched).error());
  return store_fetched_chapter(storage, novel_id, chapter_id, is_manga, *fetched);
}

common::Expected<void> store_downloaded_chapter(offline::ManagedStorage& storage,
                                                const std::string& novel_id,
                                                offline::OfflineChapter chapter) {
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  // An unknown novel returns here, ahead of the save, so the file is neither changed nor created.
  if (auto added = held->storage().add_chapter(novel_id, std::move(chapter)); !added) {
    return common::unexpected(added.error());
  }
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return {};
}

}  // namespace commands
