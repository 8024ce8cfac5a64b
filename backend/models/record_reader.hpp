#pragma once

// The one reading engine of every database record.
//
// A record type describes itself by a field table: its keys in declaration order, each with
// its presence rule and the conversion of its value kind. `read_record` runs the shared
// procedure over that table: the kind of the value chooses the document (keyed) form, the
// array (positional) form, an invalid-type error, or, for a special BSON value, the read of
// a record none of whose keys came. Records read into a default-constructed object whose
// member initialisers are the values of absent keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/models/bson_types.hpp"
#include "backend/models/raw_bson.hpp"
#include "common/expected.hpp"
#include "common/presence.hpp"
#include "common/type_traits.hpp"

namespace models {
template <class R>
struct Readable;
}  // namespace models

namespace models::detail {

using common::Presence;

// Reads one value into its member of `record`.
using ReadFn = common::Expected<void> (*)(const raw::Value& value, void* record);

struct FieldDef {
  std::string_view key;
  Presence presence;
  ReadFn read;
  std::string_view member;  // the same text for each field of one member, and only for it
};

// Not constexpr: a table that names one member twice calls it, and does not compile.
void a_record_table_names_one_member_twice();

// The number of members of the stored record R. Aggregate initialisation takes one initializer
// for its base Readable<R> before those of the members.
template <class R>
consteval std::size_t member_count() {
  static_assert(std::is_base_of_v<Readable<R>, R>, "a stored record derives from Readable<R>");
  return common::member_count<R>() - 1;
}

// Names the record whose table a RecordDef is: `RecordDef(members_of<Novel>, ...)`.
template <class R>
inline constexpr std::type_identity<R> members_of{};

struct RecordDef {
  std::string_view name;  // "struct Novel"
  const FieldDef* fields;
  std::uint32_t count;
  std::uint64_t key_lengths;  // bit n set when some key is n bytes long (63: longer)

  // The table of R: one line for each of its members, each member named once.
  template <class R, std::size_t N>
  constexpr RecordDef(std::type_identity<R>, std::string_view record_name,
                      const FieldDef (&table)[N])
      : name(record_name), fields(table), count(N), key_lengths(0) {
    static_assert(N == member_count<R>(),
                  "a stored record's table has one line for each of its members: add the new "
                  "member's line");
    static_assert(N <= 64, "the seen-set of a read is one 64-bit mask");
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = i + 1; j < N; ++j) {
        if (table[i].member == table[j].member) a_record_table_names_one_member_twice();
      }
    }
    for (const FieldDef& f : table)
      key_lengths |= std::uint64_t(1) << (f.key.size() < 63 ? f.key.size() : 63);
  }

  // The field index of `key`, or -1 for a key the record does not define.
  int find(std::string_view key) const {
    std::size_t n = key.size() < 63 ? key.size() : 63;
    if (!(key_lengths >> n & 1)) return -1;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (fields[i].key.size() == key.size() && fields[i].key == key) return int(i);
    }
    return -1;
  }
};

using Read = common::Expected<void>;

// Reads one record of the type that `def` describes from `value` into `*record`, which must
// be freshly default-constructed.
Read read_record(const raw::Value& value, const RecordDef& def, void* record);

// "invalid type: {describe(value)}, expected {expected}".
common::Unexpected<std::string> invalid_type(const raw::Value& value, std::string_view expected);

// The conversions of the value kinds.
Read read_text(const raw::Value& value, std::string& out);
Read read_i32(const raw::Value& value, std::int32_t& out);
Read read_i64(const raw::Value& value, std::int64_t& out);
Read read_f64(const raw::Value& value, double& out);
Read read_bool(const raw::Value& value, bool& out);
Read read_object_id(const raw::Value& value, ObjectId& out);
Read read_date_time(const raw::Value& value, DateTime& out);

template <class T>
struct Conv;

#define MODELS_CONV(T, fn)                                               \
  template <>                                                            \
  struct Conv<T> {                                                       \
    static Read read(const raw::Value& v, T& out) { return fn(v, out); } \
  };
MODELS_CONV(std::string, read_text)
MODELS_CONV(std::int32_t, read_i32)
MODELS_CONV(std::int64_t, read_i64)
MODELS_CONV(double, read_f64)
MODELS_CONV(bool, read_bool)
MODELS_CONV(ObjectId, read_object_id)
MODELS_CONV(DateTime, read_date_time)
#undef MODELS_CONV

// Optional X: BSON null gives no value, anything else is X.
template <class T>
struct Conv<std::optional<T>> {
  static Read read(const raw::Value& v, std::optional<T>& out) {
    if (v.type == raw::null) {
      out.reset();
      return {};
    }
    return Conv<T>::read(v, out.emplace());
  }
};

// List of X: an array, each element by X's rule; the first failing element ends the read.
template <class T>
struct Conv<std::vector<T>> {
  static Read read(const raw::Value& v, std::vector<T>& out) {
    if (v.type != raw::array) return invalid_type(v, "a sequence");
    raw::Cursor c(v);
    raw::Element el;
    std::string error;
    for (;;) {
      switch (c.next(el, error)) {
        case raw::Cursor::Step::error:
          return common::unexpected(std::move(error));
        case raw::Cursor::Step::end:
          return {};
        case raw::Cursor::Step::element:
          if (auto r = Conv<T>::read(el.value, out.emplace_back()); !r) return r;
          break;
      }
    }
  }
};

// Nested record: the whole procedure with that record's table.
template <class R>
requires requires {
  R::record_def();
}
struct Conv<R> {
  static Read read(const raw::Value& v, R& out) { return read_record(v, R::record_def(), &out); }
};

template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};

// A text that names the member, for the check that a table names each member once: the
// compiler's own name of this function, which spells out its argument.
template <auto Member>
constexpr std::string_view member_name() {
  return __PRETTY_FUNCTION__;
}

// A field read by the conversion of its member's type.
template <auto Member>
constexpr FieldDef field(std::string_view key, Presence presence) {
  using R = typename MemberOf<decltype(Member)>::record;
  using T = typename MemberOf<decltype(Member)>::type;
  return FieldDef{
      key, presence,
      [](const raw::Value& v, void* r) { return Conv<T>::read(v, static_cast<R*>(r)->*Member); },
      member_name<Member>()};
}

// A field with a reader of its own.
template <auto Member, auto Reader>
constexpr FieldDef field_with(std::string_view key, Presence presence) {
  using R = typename MemberOf<decltype(Member)>::record;
  return FieldDef{
      key, presence,
      [](const raw::Value& v, void* r) { return Reader(v, static_cast<R*>(r)->*Member); },
      member_name<Member>()};
}

template <class R>
common::Expected<R> read_value(const raw::Value& value) {
  R record{};
  if (auto r = read_record(value, R::record_def(), &record); !r) {
    return common::unexpected(std::move(r).error());
  }
  return record;
}

template <class R, class Doc>
common::Expected<R> read_document(const Doc& document) {
  raw::Value value;
  std::string error;
  if (!raw::open_document(document, value, error)) return common::unexpected(std::move(error));
  return read_value<R>(value);
}

}  // namespace models::detail

namespace models {

// The readers every record type offers: from one BSON value (a nested place or a whole
// document), from the raw bytes of a whole document, or from a document built in memory.
template <class R>
struct Readable {
  static common::Expected<R> deserialize(const raw::Value& value) {
    return detail::read_value<R>(value);
  }
  static common::Expected<R> deserialize(std::span<const std::uint8_t> document) {
    return detail::read_document<R>(document);
  }
  static common::Expected<R> deserialize(const bson_t& document) {
    return detail::read_document<R>(document);
  }

  bool operator==(const Readable&) const = default;
};

}  // namespace models
