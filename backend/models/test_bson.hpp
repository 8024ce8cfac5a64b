/*
 * Each append method first settles the element's key in a member string, then passes it to libbson
 * with an explicit length and returns the same object, so calls can be chained. An instance is
 * either a document, which takes the caller's keys, or an array, which numbers its elements
 * itself. Nested values are built as instances of their own and then appended to a parent. At the
 * end, first_value opens a finished holder with the raw reader and hands back what its cursor
 * finds first.
 */
#pragma once

// Test helper: BSON documents and arrays built in memory with libbson, and the raw values
// the readers take from them.

#include <bson/bson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/models/raw_bson.hpp"

namespace models::testing {

// Owns one bson_t from construction to destruction. The append methods return an lvalue reference,
// so initialising a named object from a chain runs the copy constructor. Bson::array().i32("",
// 5).i32("", 6) gives the elements "0": 5 and "1": 6.
class Bson {
 public:
  Bson() { bson_init(&b_); }
  // Only the flag differs from a document, because BSON stores an array as a document keyed "0",
  // "1", "2". The array type itself is written into the parent by arr().
  static Bson array() {
    Bson a;
    a.array_ = true;
    return a;
  }
  // bson_copy_to initialises its destination, so b_ must not go through bson_init first. The
  // position is carried over: a copy of a two-element array goes on with key "2". key_ is left out
  // because each append sets it anew.
  Bson(const Bson& o) : array_(o.array_), next_(o.next_) { bson_copy_to(&o.b_, &b_); }
  // A memberwise assignment would copy the bson_t struct itself and leave two objects destroying
  // the same buffer.
  Bson& operator=(const Bson&) = delete;
  ~Bson() { bson_destroy(&b_); }

  // In an array the key is ignored and the next position is used.
  Bson& str(std::string_view k, std::string_view v) {
    set_key(k);
    // Both lengths are explicit, so the text needs no terminating NUL and may contain one.
    bson_append_utf8(&b_, key_.c_str(), int(key_.size()), v.data(), int(v.size()));
    return *this;
  }
  Bson& i32(std::string_view k, std::int32_t v) {
    set_key(k);
    bson_append_int32(&b_, key_.c_str(), int(key_.size()), v);
    return *this;
  }
  Bson& i64(std::string_view k, std::int64_t v) {
    set_key(k);
    bson_append_int64(&b_, key_.c_str(), int(key_.size()), v);
    return *this;
  }
  Bson& dbl(std::string_view k, double v) {
    set_key(k);
    bson_append_double(&b_, key_.c_str(), int(key_.size()), v);
    return *this;
  }
  Bson& boolean(std::string_view k, bool v) {
    set_key(k);
    bson_append_bool(&b_, key_.c_str(), int(key_.size()), v);
    return *this;
  }
  Bson& null(std::string_view k) {
    set_key(k);
    bson_append_null(&b_, key_.c_str(), int(key_.size()));
    return *this;
  }
  Bson& oid(std::string_view k, std::string_view hex) {
    bson_oid_t o;
    // libbson wants a NUL-terminated string here, which a view does not promise. The temporary
    // lives until the call returns; hex must hold 24 hexadecimal digits.
    bson_oid_init_from_string(&o, std::string(hex).c_str());
    set_key(k);
    bson_append_oid(&b_, key_.c_str(), int(key_.size()), &o);
    return *this;
  }
  Bson& date(std::string_view k, std::int64_t ms) {
    set_key(k);
    bson_append_date_time(&b_, key_.c_str(), int(key_.size()), ms);
    return *this;
  }
  Bson& doc(std::string_view k, const Bson& d) {
    set_key(k);
    // libbson copies the bytes of d, so d may be a temporary, and later appends to it do not reach
    // this document.
    bson_append_document(&b_, key_.c_str(), int(key_.size()), &d.b_);
    return *this;
  }
  Bson& arr(std::string_view k, const Bson& a) {
    set_key(k);
    // Only the element type says array; the inner keys are taken as they stand in a, so build it
    // with array().
    bson_append_array(&b_, key_.c_str(), int(key_.size()), &a.b_);
    return *this;
  }
  Bson& binary(std::string_view k, std::uint8_t subtype, std::string_view bytes) {
    set_key(k);
    // The cast lets a test write any subtype byte, including one without a named constant in
    // libbson.
    bson_append_binary(&b_, key_.c_str(), int(key_.size()), bson_subtype_t(subtype),
                       reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       std::uint32_t(bytes.size()));
    return *this;
  }
  Bson& undefined(std::string_view k) {
    set_key(k);
    bson_append_undefined(&b_, key_.c_str(), int(key_.size()));
    return *this;
  }
  Bson& regex(std::string_view k, const char* pattern, const char* options) {
    set_key(k);
    bson_append_regex(&b_, key_.c_str(), int(key_.size()), pattern, options);
    return *this;
  }
  Bson& dbpointer(std::string_view k, const char* ns, std::string_view hex) {
    bson_oid_t o;
    bson_oid_init_from_string(&o, std::string(hex).c_str());
    set_key(k);
    bson_append_dbpointer(&b_, key_.c_str(), int(key_.size()), ns, &o);
    return *this;
  }
  Bson& code(std::string_view k, const char* js) {
    set_key(k);
    bson_append_code(&b_, key_.c_str(), int(key_.size()), js);
    return *this;
  }
  Bson& code_with_scope(std::string_view k, const char* js, const Bson& scope) {
    set_key(k);
    bson_append_code_with_scope(&b_, key_.c_str(), int(key_.size()), js, &scope.b_);
    return *this;
  }
  Bson& symbol(std::string_view k, std::string_view v) {
    set_key(k);
    bson_append_symbol(&b_, key_.c_str(), int(key_.size()), v.data(), int(v.size()));
    return *this;
  }
  Bson& timestamp(std::string_view k, std::uint32_t t, std::uint32_t i) {
    set_key(k);
    bson_append_timestamp(&b_, key_.c_str(), int(key_.size()), t, i);
    return *this;
  }
  Bson& decimal128(std::string_view k) {
    bson_decimal128_t d;
    // The value is fixed at 1.5; callers choose only the key.
    bson_decimal128_from_string("1.5", &d);
    set_key(k);
    bson_append_decimal128(&b_, key_.c_str(), int(key_.size()), &d);
    return *this;
  }
  Bson& min_key(std::string_view k) {
    set_key(k);
    bson_append_minkey(&b_, key_.c_str(), int(key_.size()));
    return *this;
  }
  Bson& max_key(std::string_view k) {
    set_key(k);
    bson_append_maxkey(&b_, key_.c_str(), int(key_.size()));
    return *this;
  }

  const bson_t& get() const { return b_; }
  // A copy that outlives the object. The length counts the four-byte size prefix and the closing
  // zero byte, so an empty document gives 5 bytes.
  std::vector<std::uint8_t> bytes() const {
    const std::uint8_t* p = bson_get_data(&b_);
    return {p, p + b_.len};
  }

 private:
  // Must run exactly once per append, since it advances the array position. Document keys are not
  // checked for duplicates.
  void set_key(std::string_view k) { key_ = array_ ? std::to_string(next_++) : std::string(k); }

  bson_t b_;
  bool array_ = false;
  int next_ = 0;
  // Keeps the key's bytes alive for the libbson call, until the next append overwrites them.
  std::string key_;
};

// The value of the first element of `holder`, as a reader finds it in its parent.
inline raw::Value first_value(const Bson& holder) {
  // The holder needs at least one element; later ones are not read.
  raw::Value doc;
  std::string error;
  raw::open_document(holder.get(), doc, error);
  raw::Cursor c(doc);
  raw::Element e;
  c.next(e, error);
  return e.value;
}

}  // namespace models::testing
