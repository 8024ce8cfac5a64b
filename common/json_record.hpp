#pragma once

// A record's table of fields, and the reader and writers made from it: one declaration of each
// member's key, presence and reader serves the exact reader (read<T>), the value writer
// (write<T>), the text writer (write_text<T>) and the quick reader (quick_read<T>).
//
//   missing field `username`        duplicate field `id`
//   invalid length 1, expected struct LoginCredentials with 2 elements

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_quick.hpp"
#include "common/json_read.hpp"
#include "common/json_text.hpp"
#include "common/json_value.hpp"
#include "common/json_write.hpp"
#include "common/presence.hpp"
#include "common/read_errors.hpp"
#include "common/type_traits.hpp"

namespace common::json {

using common::Presence;

inline namespace MIREVEL_EXPECTED_ABI {

// One member of a record as its reader and writers use it: its key, presence, how to read it
// into the record and how to write it. Made from a table's lines (Line below).
template <class R>
class Field {
 public:
  using ReadFn = std::function<std::optional<std::string>(R&, const Value&)>;  // error text
  using WriteFn = std::function<nlohmann::ordered_json(const R&)>;
  using OmitFn = std::function<bool(const R&)>;

  // What a member of a known type adds: its text written straight from the member, element by
  // element for a list, and its quick read (none when the member has a reader of its own).
  struct Typed {
    std::function<void(const R&, TextWriter&)> text;
    std::function<std::size_t(const R&)> list_size;                   // lists only
    std::function<void(const R&, std::size_t, TextWriter&)> element;  // lists only
    std::function<bool(R&, QuickValue&)> quick;
    // Writes the key and the value, for a member with a writer of its own (the rating); none
    // for the others, whose key the record writes before their text.
    std::function<void(const R&, TextWriter&)> member;
  };

  // A member read and written by functions of its own: written as a JSON value only, never as
  // text, and never read quickly.
  Field(std::string key, Presence presence, ReadFn read, WriteFn write)
      : key_(std::move(key)),
        presence_(presence),
        read_(std::move(read)),
        write_(std::move(write)) {}
  Field(std::string key, Presence presence, ReadFn read, WriteFn write, Typed typed, OmitFn omit)
      : Field(std::move(key), presence, std::move(read), std::move(write)) {
    typed_ = std::move(typed);
    omit_ = std::move(omit);
  }

  const std::string& key() const { return key_; }
  Presence presence() const { return presence_; }
  std::optional<std::string> read_into(R& record, const Value& v) const { return read_(record, v); }
  bool omitted(const R& record) const { return omit_ && omit_(record); }
  nlohmann::ordered_json write(const R& record) const { return write_(record); }

  // A member of a known type only: nothing writes the others as text.
  void write_text(const R& record, TextWriter& out) const { typed_.text(record, out); }
  // The member as one entry of the object being written: its key, then its text, or both by
  // the member's own writer.
  void write_member(const R& record, TextWriter& out) const {
    if (typed_.member) {
      typed_.member(record, out);
      return;
    }
    out.key(key_);
    typed_.text(record, out);
  }
  // A list member's length (none for other members), and its elements one at a time, so that
  // a long list can be written in steps.
  std::optional<std::size_t> list_size(const R& record) const {
    if (!typed_.list_size) return std::nullopt;
    return typed_.list_size(record);
  }
  void write_element(const R& record, std::size_t index, TextWriter& out) const {
    typed_.element(record, index, out);
  }
  bool quick_read_into(R& record, QuickValue& in) const {
    return typed_.quick && typed_.quick(record, in);
  }

 private:
  std::string key_;
  Presence presence_;
  ReadFn read_;
  WriteFn write_;
  OmitFn omit_;
  Typed typed_;
};

namespace detail {
// The reader of a line that reads its member by type (read<T>, and quickly by quick_read<T>).
struct ByType {};
// The omit rule of a line whose key is always written.
struct Never {};
// The writer of a line whose key the record writes, then its value by type.
struct KeyThenValue {};
}  // namespace detail

// One line of a record's table as it is written: the key, the member, how its value must be
// present, its reader (read<T> unless the line names one), when the writer leaves the key out
// and, for a member with a writer of its own, that writer. Made by required(), optional() and
// defaulted() below; a table of them is each_member().
template <class R, class T, class Rd = detail::ByType, class Omit = detail::Never,
          class Wr = detail::KeyThenValue>
struct Line {
  std::string_view key;
  T R::*member;
  Presence presence;
  Rd reader{};
  Omit omit{};
  Wr writer{};

  // The writer leaves the key out when `when(record)` holds (e.g. an empty password).
  template <class F>
  constexpr Line<R, T, Rd, F, Wr> omit_when(F when) const {
    return {key, member, presence, reader, when, writer};
  }
  // The text writer writes the member, key and value, by `write(out, record.*member)`: for a
  // value whose one writer writes its key too (write_rating_field). The value writer and the
  // readers still take the line's key.
  template <class F>
  constexpr Line<R, T, Rd, Omit, F> written_by(F write) const {
    return {key, member, presence, reader, omit, write};
  }

  // The member as its record's reader and writers use it.
  operator Field<R>() const {
    constexpr bool kByType = std::is_same_v<Rd, detail::ByType>;
    auto const m = member;
    typename Field<R>::Typed typed;
    typed.text = [m](const R& record, TextWriter& out) { json::write_text(out, record.*m); };
    if constexpr (common::is_vector<T>::value) {
      typed.list_size = [m](const R& record) { return (record.*m).size(); };
      typed.element = [m](const R& record, std::size_t index, TextWriter& out) {
        json::write_text(out, (record.*m)[index]);
      };
    }
    if constexpr (kByType) {
      typed.quick = [m](R& record, QuickValue& in) { return json::quick_read(in, record.*m); };
    }
    if constexpr (!std::is_same_v<Wr, detail::KeyThenValue>) {
      typed.member = [m, write = writer](const R& record, TextWriter& out) {
        write(out, record.*m);
      };
    }
    typename Field<R>::OmitFn omit_fn;
    if constexpr (!std::is_same_v<Omit, detail::Never>) omit_fn = omit;
    auto read_value = [&] {
      if constexpr (kByType) {
        return [](const Value& v) { return json::read<T>(v); };
      } else if constexpr (common::is_optional<T>::value) {
        // The line's reader reads the inner value.
        return [reader = reader](const Value& v) { return read_optional(v, reader); };
      } else {
        return reader;
      }
    }();
    return Field<R>(
        std::string(key), presence,
        [m, read_value](R& record, const Value& v) -> std::optional<std::string> {
          auto r = read_value(v);
          if (!r) return std::move(r).error();
          record.*m = std::move(*r);
          return std::nullopt;
        },
        [m](const R& record) { return json::write(record.*m); }, std::move(typed),
        std::move(omit_fn));
  }
};

// A required member, read by type or by the given reader.
template <class R, class T>
constexpr Line<R, T> required(std::string_view key, T R::*member) {
  return {key, member, Presence::required};
}
template <class R, class T, class Rd>
constexpr Line<R, T, Rd> required(std::string_view key, T R::*member, Rd reader) {
  return {key, member, Presence::required, reader};
}

// An optional member: a missing key or null gives none; `reader` reads the inner T.
template <class R, class T>
constexpr Line<R, std::optional<T>> optional(std::string_view key, std::optional<T> R::*member) {
  return {key, member, Presence::optional};
}
template <class R, class T, class Rd>
constexpr Line<R, std::optional<T>, Rd> optional(std::string_view key, std::optional<T> R::*member,
                                                 Rd reader) {
  return {key, member, Presence::optional, reader};
}

// A member that keeps its default (the value in a default-constructed R) when the key is
// missing; a present value, null included, goes to the reader.
template <class R, class T>
constexpr Line<R, T> defaulted(std::string_view key, T R::*member) {
  return {key, member, Presence::defaulted};
}
template <class R, class T, class Rd>
constexpr Line<R, T, Rd> defaulted(std::string_view key, T R::*member, Rd reader) {
  return {key, member, Presence::defaulted, reader};
}

namespace detail {
// Not constexpr: a table that calls it does not compile.
void a_record_table_names_one_member_twice();
}  // namespace detail

// A record's table: one line for each of its members, each member named once, in the order the
// record is written. Both are checked when the table is made, at compile time.
template <class R, class... L>
struct Table {
  std::tuple<L...> lines;

  std::vector<Field<R>> fields() const {
    return std::apply([](const auto&... line) { return std::vector<Field<R>>{line...}; }, lines);
  }
};

template <class R, class... L>
consteval Table<R, L...> each_member(L... lines) {
  static_assert(sizeof...(L) == member_count<R>(),
                "a record's table has one line for each of its members: add the new member's "
                "line");
  if (!common::each_named_once(lines.member...)) {
    detail::a_record_table_names_one_member_twice();
  }
  return {{lines...}};
}

// Which forms of a record a reader takes.
enum class Forms : unsigned char {
  object_or_array,  // the object of its keys, or the array of its values in declaration order
  object,           // the object only; an array is of the wrong type
};

// A record's reader and writer from its fields in declaration order. R must be
// default-constructible; its default member values are the defaults of defaulted fields.
template <class R>
class Record {
 public:
  Record(std::string name, std::vector<Field<R>> fields, Forms forms = Forms::object_or_array)
      : name_(std::move(name)), fields_(std::move(fields)), forms_(forms) {}

  const std::vector<Field<R>>& fields() const { return fields_; }

  // From an object: members in document order, unknown keys skipped, a known key seen twice
  // is "duplicate field `k`", the first failing value ends the read; then the first missing
  // required field in declaration order is "missing field `k`".
  // From an array (where the record takes that form): the field values in declaration order;
  // trailing defaulted fields may be left out.
  Result<R> read(const Value& v) const {
    R out{};
    if (v.is_object()) {
      std::vector<bool> seen(fields_.size(), false);
      for (const auto& [key, item] : v.as_object()) {
        const std::size_t i = index_of(key);
        if (i == fields_.size()) continue;
        if (seen[i]) return unexpected(duplicate_field(key));
        seen[i] = true;
        if (auto err = fields_[i].read_into(out, item)) return unexpected(std::move(*err));
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!seen[i] && fields_[i].presence() == Presence::required)
          return unexpected(missing_field(fields_[i].key()));
      }
      return out;
    }
    if (v.is_array() && forms_ == Forms::object_or_array) {
      const auto& items = v.as_array();
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i >= items.size()) {
          if (fields_[i].presence() == Presence::defaulted) continue;
          return unexpected(invalid_length(
              items.size(),
              "struct " + name_ + " with " + std::to_string(fields_.size()) + " elements"));
        }
        if (auto err = fields_[i].read_into(out, items[i])) return unexpected(std::move(*err));
      }
      if (items.size() > fields_.size())
        return unexpected(invalid_length(items.size(), "fewer elements in array"));
      return out;
    }
    return unexpected(invalid_type(v, "struct " + name_));
  }

  // Every field in declaration order, except those whose omit rule holds.
  nlohmann::ordered_json write(const R& record) const {
    auto out = nlohmann::ordered_json::object();
    for (const auto& f : fields_) {
      if (!f.omitted(record)) out[f.key()] = f.write(record);
    }
    return out;
  }

  // The same object as write(), as JSON text: for a record whose members are all of known types.
  void write_text(const R& record, TextWriter& out) const {
    out.begin_object();
    for (const auto& f : fields_) {
      if (!f.omitted(record)) f.write_member(record, out);
    }
    out.end_object();
  }

  // The object form only, each known key once, every required one present, each value read
  // quickly; false for anything else (an unknown key too), which read() then reads or refuses.
  bool quick_read(QuickValue& in, R& out) const {
    if (fields_.size() > 64) return false;  // the keys seen are one 64-bit mask
    // What the member callback needs, behind one pointer: a callback that captures no more
    // than that is held inside the std::function, without a heap block for each record read.
    struct Reading {
      const Record& record;
      R& out;
      std::uint64_t seen = 0;
    } reading{*this, out};
    const bool read_all = in.members([r = &reading](std::string_view key, QuickValue& item) {
      const std::size_t i = r->record.index_of(key);
      if (i == r->record.fields_.size() || (r->seen >> i & 1) != 0) return false;
      r->seen |= std::uint64_t{1} << i;
      return r->record.fields_[i].quick_read_into(r->out, item);
    });
    const std::uint64_t seen = reading.seen;
    if (!read_all) return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if ((seen >> i & 1) == 0 && fields_[i].presence() == Presence::required) return false;
    }
    return true;
  }

 private:
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key() == key) return i;
    }
    return fields_.size();
  }

  std::string name_;
  std::vector<Field<R>> fields_;
  Forms forms_;
};

// The record of R made from `table` on first use, under `name` (the name its error texts give)
// and taking `forms`: each side's json_record() is one.
template <class R, class... L>
const Record<R>& record_of(const char* name, const Table<R, L...>& table,
                           Forms forms = Forms::object_or_array) {
  static const Record<R> record(name, table.fields(), forms);
  return record;
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::json
