// The client operations the database commands use, with every found document read by its
// record's reader: a refused document is reported like a server error.
#pragma once

#include <mongoc/mongoc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/commands/db_connection.hpp"
#include "backend/models/bson_types.hpp"
#include "common/expected.hpp"

namespace commands::db {

// An owned BSON document built by a command (filters, sorts, updates).
class Doc {
 public:
  Doc() { bson_init(&doc_); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  ~Doc() { bson_destroy(&doc_); }
  bson_t* get() { return &doc_; }
  const bson_t* get() const { return &doc_; }

 private:
  bson_t doc_;
};

// A cursor whose first batch has already been asked for, so that a failed query shows as the
// find's own error and later failures as the cursor's.
class RawCursor {
 public:
  RawCursor(RawCursor&& other) noexcept
      : cursor_(std::exchange(other.cursor_, nullptr)),
        primed_(other.primed_),
        done_(other.done_) {}
  RawCursor(const RawCursor&) = delete;
  RawCursor& operator=(const RawCursor&) = delete;
  ~RawCursor() {
    if (cursor_ != nullptr) mongoc_cursor_destroy(cursor_);
  }

  // Sets `doc` to the next document (valid until the next call), or to nullptr at the end;
  // fails with the error text.
  common::Expected<void> next(const bson_t*& doc);

 private:
  friend common::Expected<RawCursor> find_raw(mongoc_collection_t*, const bson_t*, const bson_t*);
  RawCursor(mongoc_cursor_t* cursor, const bson_t* primed)
      : cursor_(cursor), primed_(primed), done_(!primed) {}

  mongoc_cursor_t* cursor_;
  const bson_t* primed_;  // the first document, handed out by the first next()
  bool done_;             // the end was met: the driver refuses to be asked again
};

// Runs a find; `opts` as for mongoc_collection_find_with_opts (sort, limit), may be null.
common::Expected<RawCursor> find_raw(mongoc_collection_t* coll, const bson_t* filter,
                                     const bson_t* opts);

// Records read from a cursor by R::deserialize(const bson_t&).
template <class R>
class Cursor {
 public:
  explicit Cursor(RawCursor raw) : raw_(std::move(raw)) {}
  // The next record, nothing at the end, or the error text (server or reader).
  common::Expected<std::optional<R>> next() {
    const bson_t* doc = nullptr;
    if (auto step = raw_.next(doc); !step) return common::unexpected(std::move(step).error());
    if (doc == nullptr) return std::optional<R>();
    auto record = R::deserialize(*doc);
    if (!record) return common::unexpected(std::move(record).error());
    return std::optional<R>(std::move(*record));
  }

 private:
  RawCursor raw_;
};

template <class R>
common::Expected<Cursor<R>> find(mongoc_collection_t* coll, const bson_t* filter,
                                 const bson_t* opts) {
  auto raw = find_raw(coll, filter, opts);
  if (!raw) return common::unexpected(std::move(raw).error());
  return Cursor<R>(std::move(*raw));
}

// The first matching document as an R, nothing when none matches, or the error text.
template <class R>
common::Expected<std::optional<R>> find_one(mongoc_collection_t* coll, const bson_t* filter) {
  Doc opts;
  BSON_APPEND_INT64(opts.get(), "limit", 1);
  BSON_APPEND_BOOL(opts.get(), "singleBatch", true);
  auto cursor = find<R>(coll, filter, opts.get());
  if (!cursor) return common::unexpected(std::move(cursor).error());
  return cursor->next();
}

// {key: oid}
void append_oid(bson_t* doc, const char* key, const bson_oid_t& oid);
void append_oid(bson_t* doc, const char* key, const models::ObjectId& oid);

// The document whose _id is `oid`, as find_one.
template <class R>
common::Expected<std::optional<R>> find_by_id(mongoc_collection_t* coll, const bson_oid_t& oid) {
  Doc filter;
  append_oid(filter.get(), "_id", oid);
  return find_one<R>(coll, filter.get());
}

template <class R>
common::Expected<std::optional<R>> find_by_id(mongoc_collection_t* coll,
                                              const models::ObjectId& oid) {
  Doc filter;
  append_oid(filter.get(), "_id", oid);
  return find_one<R>(coll, filter.get());
}

// Counts the server reports for a write.
common::Expected<std::int64_t> update_one(mongoc_collection_t* coll, const bson_t* filter,
                                          const bson_t* update);
common::Expected<std::int64_t> update_many(mongoc_collection_t* coll, const bson_t* filter,
                                           const bson_t* update);
common::Expected<std::int64_t> delete_one(mongoc_collection_t* coll, const bson_t* filter);
common::Expected<void> insert_one(mongoc_collection_t* coll, const bson_t* doc);

void append_text(bson_t* doc, const char* key, std::string_view text);
// {"sort": {key: direction}} with the direction as a 32-bit integer.
void append_sort(bson_t* opts, const char* key, std::int32_t direction);

models::ObjectId to_model(const bson_oid_t& oid);
bson_oid_t to_oid(const models::ObjectId& oid);

}  // namespace commands::db
