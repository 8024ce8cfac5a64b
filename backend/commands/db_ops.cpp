/*
 * Wraps the MongoDB C driver's finds and writes so that a failure comes back as the driver's error
 * text in an Expected. A find starts in find_raw, which fetches the first document at once, and
 * goes on in RawCursor::next, which hands that document out before pulling others. Writes put a
 * Reply on the stack, call the driver, and where a count is wanted read it with reply_count. The
 * remaining helpers append fields to documents and convert ids between the driver's type and the
 * model's.
 */
#include "backend/commands/db_ops.hpp"

#include <cstring>

namespace commands::db {

namespace {

// A count from a write reply; the server may send it as a 32- or 64-bit integer.
std::int64_t reply_count(const bson_t* reply, const char* key) {
  bson_iter_t it;
  // An absent field, like one of another type, counts as 0; a double is cut toward zero.
  if (!bson_iter_init_find(&it, reply, key)) return 0;
  if (BSON_ITER_HOLDS_INT32(&it)) return bson_iter_int32(&it);
  if (BSON_ITER_HOLDS_INT64(&it)) return bson_iter_int64(&it);
  if (BSON_ITER_HOLDS_DOUBLE(&it)) return static_cast<std::int64_t>(bson_iter_double(&it));
  return 0;
}

// Frees the reply on each way out of a write, the failing one included.
class Reply {
 public:
  Reply() { bson_init(&reply_); }
  ~Reply() { bson_destroy(&reply_); }
  bson_t* get() { return &reply_; }

 private:
  bson_t reply_;
};

}  // namespace

common::Expected<void> RawCursor::next(const bson_t*& doc) {
  doc = nullptr;
  // The driver's cursor already stands on this document, so it must go out before the driver is
  // asked for another, which would end its validity.
  if (primed_ != nullptr) {
    doc = std::exchange(primed_, nullptr);
    return {};
  }
  if (done_) return {};
  if (mongoc_cursor_next(cursor_, &doc)) return {};
  // The driver returns false both at the end and on failure. Since done_ is set before the error
  // is looked up, a failure is reported once and later calls give a plain end.
  doc = nullptr;
  done_ = true;
  bson_error_t error;
  if (mongoc_cursor_error(cursor_, &error)) return common::unexpected(std::string(error.message));
  return {};
}

common::Expected<RawCursor> find_raw(mongoc_collection_t* coll, const bson_t* filter,
                                     const bson_t* opts) {
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter, opts, nullptr);
  const bson_t* first = nullptr;
  if (!mongoc_cursor_next(cursor, &first)) {
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error)) {
      std::string message = error.message;
      // No RawCursor owns the cursor yet, so it is destroyed by hand.
      mongoc_cursor_destroy(cursor);
      return common::unexpected(std::move(message));
    }
    // A null first document makes the RawCursor start as done, so an empty result is a success.
    first = nullptr;
  }
  return RawCursor(cursor, first);
}

common::Expected<std::int64_t> update_one(mongoc_collection_t* coll, const bson_t* filter,
                                          const bson_t* update) {
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_update_one(coll, filter, update, nullptr, reply.get(), &error))
    return common::unexpected(std::string(error.message));
  // A matched document that already holds the new values is not counted, so 0 does not prove that
  // nothing matched.
  return reply_count(reply.get(), "modifiedCount");
}

common::Expected<std::int64_t> update_many(mongoc_collection_t* coll, const bson_t* filter,
                                           const bson_t* update) {
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_update_many(coll, filter, update, nullptr, reply.get(), &error))
    return common::unexpected(std::string(error.message));
  return reply_count(reply.get(), "modifiedCount");
}

common::Expected<std::int64_t> delete_one(mongoc_collection_t* coll, const bson_t* filter) {
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_delete_one(coll, filter, nullptr, reply.get(), &error))
    return common::unexpected(std::string(error.message));
  return reply_count(reply.get(), "deletedCount");
}

common::Expected<void> insert_one(mongoc_collection_t* coll, const bson_t* doc) {
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_insert_one(coll, doc, nullptr, reply.get(), &error))
    return common::unexpected(std::string(error.message));
  return {};
}

void append_oid(bson_t* doc, const char* key, const bson_oid_t& oid) {
  BSON_APPEND_OID(doc, key, &oid);
}

void append_oid(bson_t* doc, const char* key, const models::ObjectId& oid) {
  append_oid(doc, key, to_oid(oid));
}

void append_text(bson_t* doc, const char* key, std::string_view text) {
  // The -1 lets the driver measure the key; the text's length is passed because a string_view need
  // not end in a null byte, and it must fit an int.
  bson_append_utf8(doc, key, -1, text.data(), static_cast<int>(text.size()));
}

void append_sort(bson_t* opts, const char* key, std::int32_t direction) {
  bson_t sort;
  // The child writes into the buffer of opts, so opts must not be appended to until the child is
  // ended.
  BSON_APPEND_DOCUMENT_BEGIN(opts, "sort", &sort);
  BSON_APPEND_INT32(&sort, key, direction);
  bson_append_document_end(opts, &sort);
}

models::ObjectId to_model(const bson_oid_t& oid) {
  models::ObjectId out;
  std::memcpy(out.bytes.data(), oid.bytes, out.bytes.size());
  return out;
}

bson_oid_t to_oid(const models::ObjectId& oid) {
  bson_oid_t out;
  std::memcpy(out.bytes, oid.bytes.data(), sizeof out.bytes);
  return out;
}

}  // namespace commands::db
