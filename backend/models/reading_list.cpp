/*
 * Defines how reading-list records are read and written. Static field tables tell the shared
 * reader which key fills which member and what to do when it is missing, while write_fields walks
 * the same members in the same order and passes them to a FieldWriter. Two writers implement that
 * interface, one appending to a libbson document and one producing extended JSON, so both outputs
 * share keys and order. A new member has to be added to both the table and the walk, or it is lost
 * in one direction.
 */
#include "backend/models/reading_list.hpp"

#include <charconv>

#include "backend/models/field_table.hpp"
#include "common/json_text_writer.hpp"
#include "common/rating_field.hpp"

namespace models {

const detail::RecordDef& ReadingProgress::record_def() {
  // A missing defaulted field keeps its member's initial value, but a stored null is refused; an
  // optional field takes both as absent. The order counts too: a record stored as an array is
  // filled by position, so [7, 2] sets last_chapter to 7 and last_volume to 2.
  static constexpr detail::FieldDef kFields[] = {
      field<&ReadingProgress::last_chapter>("lastChapter", kDefaulted),
      field<&ReadingProgress::last_volume>("lastVolume", kDefaulted),
      field<&ReadingProgress::last_read_at>("lastReadAt", kOptional),
  };
  // The text is quoted in read errors, as in "expected struct ReadingProgress". The tables are
  // static because the returned reference is used after the call.
  static constexpr detail::RecordDef kDef(members_of<ReadingProgress>, "struct ReadingProgress",
                                          kFields);
  return kDef;
}

const detail::RecordDef& ReadingList::record_def() {
  // With several required keys missing, the first in this order is reported, so an empty document
  // complains about `_id`. The number of entries also shows in errors for short arrays: "with 10
  // elements".
  static constexpr detail::FieldDef kFields[] = {
      field<&ReadingList::id>("_id", kRequired),
      field<&ReadingList::user_id>("user_id", kRequired),
      field<&ReadingList::novel_id>("novel_id", kRequired),
      field<&ReadingList::status>("status", kDefaulted),
      field<&ReadingList::rating>("rating", kOptional),
      field<&ReadingList::progress>("progress", kDefaulted),
      field<&ReadingList::notes>("notes", kDefaulted),
      field<&ReadingList::custom_lists>("customLists", kDefaulted),
      field<&ReadingList::added_at>("addedAt", kOptional),
      field<&ReadingList::updated_at>("updatedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<ReadingList>, "struct ReadingList", kFields);
  return kDef;
}

void ReadingProgress::write_fields(FieldWriter& w) const {
  w.int32("lastChapter", last_chapter);
  w.int32("lastVolume", last_volume);
  w.date_time("lastReadAt", last_read_at);
}

void ReadingList::write_fields(FieldWriter& w) const {
  w.object_id("_id", id);
  w.object_id("user_id", user_id);
  w.object_id("novel_id", novel_id);
  w.text("status", status);
  // No key is passed, as the writer itself supplies "rating".
  w.rating(rating);
  // The nested document is written even when the progress holds only defaults. Without the
  // matching end, "notes" and all later keys would land inside it.
  w.begin_document("progress");
  progress.write_fields(w);
  w.end_document();
  w.text("notes", notes);
  w.text_list("customLists", custom_lists);
  w.date_time("addedAt", added_at);
  w.date_time("updatedAt", updated_at);
}

namespace {

class BsonWriter final : public FieldWriter {
 public:
  // The root is borrowed: the caller initialises and destroys it, and it must outlive the writer.
  explicit BsonWriter(bson_t* root) { stack_[0] = root; }

  void object_id(std::string_view key, const ObjectId& value) override {
    bson_oid_t oid;
    bson_oid_init_from_data(&oid, value.bytes.data());
    bson_append_oid(top(), key.data(), int(key.size()), &oid);
  }
  void text(std::string_view key, std::string_view value) override {
    // Passing both lengths means that neither view needs a trailing zero, and a zero byte inside
    // the value is kept.
    bson_append_utf8(top(), key.data(), int(key.size()), value.data(), int(value.size()));
  }
  void int32(std::string_view key, std::int32_t value) override {
    bson_append_int32(top(), key.data(), int(key.size()), value);
  }
  void date_time(std::string_view key, const std::optional<DateTime>& value) override {
    if (value) {
      bson_append_date_time(top(), key.data(), int(key.size()), value->millis);
    } else {
      bson_append_null(top(), key.data(), int(key.size()));
    }
  }
  void text_list(std::string_view key, const std::vector<std::string>& values) override {
    bson_t array;
    // libbson builds the array inside the parent's buffer, so nothing may be appended to the
    // parent until the array is ended.
    bson_append_array_begin(top(), key.data(), int(key.size()), &array);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // BSON array keys are the decimal indexes "0", "1" and so on. A 64-bit index has at most 20
      // digits, so 24 characters suffice; to_chars adds no trailing zero, hence the length taken
      // from r.ptr.
      char index[24];
      auto r = std::to_chars(index, index + sizeof index, i);
      bson_append_utf8(&array, index, int(r.ptr - index), values[i].data(), int(values[i].size()));
    }
    bson_append_array_end(top(), &array);
  }
  void rating(const std::optional<double>& value) override {
    if (value) {
      bson_append_double(top(), "rating", 6, *value);  // NaN and infinities kept as stored
    } else {
      bson_append_null(top(), "rating", 6);
    }
  }
  void begin_document(std::string_view key) override {
    // At most kMaxDepth documents may be open at once. For "progress" depth_ is 0: children_[0] is
    // opened in the root, then becomes stack_[1], and later appends go there.
    bson_t* child = &children_[depth_];
    bson_append_document_begin(top(), key.data(), int(key.size()), child);
    stack_[++depth_] = child;
  }
  void end_document() override {
    // The depth drops first so that top() is the parent again, while children_[depth_] is the
    // child being closed.
    --depth_;
    bson_append_document_end(top(), &children_[depth_]);
  }

 private:
  // The records written nest one level (the progress); room for one more.
  static constexpr int kMaxDepth = 2;
  bson_t* top() { return stack_[depth_]; }
  // One slot more than children_, because slot 0 holds the root. The other slots point into
  // children_, so a copied writer would still append to the original's children.
  bson_t* stack_[kMaxDepth + 1] = {};
  bson_t children_[kMaxDepth];
  int depth_ = 0;
};

// Extended JSON, compact, through the one JSON text writer.
class JsonWriter final : public FieldWriter {
 public:
  JsonWriter() {
    writer_.into(out_);
    writer_.begin_object();
  }
  // To be called once and last: it closes the object opened by the constructor and moves the text
  // out. The move is spelled out because returning a member would otherwise copy it.
  std::string finish() {
    writer_.end_object();
    return std::move(out_);
  }

  void object_id(std::string_view key, const ObjectId& value) override {
    writer_.key(key);
    writer_.begin_object();
    writer_.key("$oid");
    writer_.string(value.to_hex());
    writer_.end_object();
  }
  void text(std::string_view key, std::string_view value) override {
    writer_.key(key);
    writer_.string(value);
  }
  void int32(std::string_view key, std::int32_t value) override {
    writer_.key(key);
    writer_.integer(value);
  }
  void date_time(std::string_view key, const std::optional<DateTime>& value) override {
    writer_.key(key);
    if (!value) {
      writer_.null();
      return;
    }
    writer_.begin_object();
    writer_.key("$date");
    writer_.begin_object();
    writer_.key("$numberLong");
    // The milliseconds go out as a string, as extended JSON has it, so a reader that keeps numbers
    // as doubles loses no digits.
    writer_.string(std::to_string(value->millis));
    writer_.end_object();
    writer_.end_object();
  }
  void text_list(std::string_view key, const std::vector<std::string>& values) override {
    writer_.key(key);
    common::json::write_text(writer_, values);
  }
  void rating(const std::optional<double>& value) override {
    // The helper writes the key as well as the value, so there is no key() call here as in the
    // other methods.
    common::json::write_rating_field(writer_, value);
  }
  void begin_document(std::string_view key) override {
    writer_.key(key);
    writer_.begin_object();
  }
  void end_document() override { writer_.end_object(); }

 private:
  std::string out_;
  common::json::JsonTextWriter writer_{common::json::JsonTextWriter::Layout::compact,
                                       common::json::JsonTextWriter::NotUtf8::replace};
};

}  // namespace

void ReadingList::write_bson(bson_t* document) const {
  // Appends straight into the caller's document; calling this twice on the same one would write
  // each key twice.
  BsonWriter w(document);
  write_fields(w);
}

std::string ReadingList::to_json() const {
  JsonWriter w;
  write_fields(w);
  return w.finish();
}

}  // namespace models
