#pragma once

// One novel on one user's reading list (collection `reading_lists`), read from BSON and
// written as a BSON document for insertion and as JSON for a command's answer.

#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/models/bson_types.hpp"
#include "backend/models/record_reader.hpp"

namespace models {

// The walk over a record's keys in declaration order that both writers follow.
class FieldWriter {
 public:
  virtual ~FieldWriter() = default;
  virtual void object_id(std::string_view key, const ObjectId& value) = 0;
  virtual void text(std::string_view key, std::string_view value) = 0;
  virtual void int32(std::string_view key, std::int32_t value) = 0;
  // Absent is null.
  virtual void date_time(std::string_view key, const std::optional<DateTime>& value) = 0;
  virtual void text_list(std::string_view key, const std::vector<std::string>& values) = 0;
  // The "rating" member: a double, null when absent.
  virtual void rating(const std::optional<double>& value) = 0;
  virtual void begin_document(std::string_view key) = 0;
  virtual void end_document() = 0;
};

struct ReadingProgress : Readable<ReadingProgress> {
  std::int32_t last_chapter = 0;         // "lastChapter"
  std::int32_t last_volume = 0;          // "lastVolume"
  std::optional<DateTime> last_read_at;  // "lastReadAt"

  static const detail::RecordDef& record_def();
  void write_fields(FieldWriter& writer) const;
  bool operator==(const ReadingProgress&) const = default;
};

// The fields in declaration order; "_id", "user_id" and "novel_id" are required.
struct ReadingList : Readable<ReadingList> {
  ObjectId id;                            // "_id"
  ObjectId user_id;                       // "user_id"
  ObjectId novel_id;                      // "novel_id"
  std::string status;                     // "status"
  std::optional<double> rating;           // "rating"
  ReadingProgress progress;               // "progress"
  std::string notes;                      // "notes"
  std::vector<std::string> custom_lists;  // "customLists"
  std::optional<DateTime> added_at;       // "addedAt"
  std::optional<DateTime> updated_at;     // "updatedAt"

  static const detail::RecordDef& record_def();
  // Every key in declaration order; absent values are written as null.
  void write_fields(FieldWriter& writer) const;

  // Appends every key to `document` (initialised by the caller, normally empty), giving
  // the document that is inserted into `reading_lists`.
  void write_bson(bson_t* document) const;
  // The compact JSON object: ids as {"$oid":…}, dates as {"$date":{"$numberLong":…}}, the
  // rating with its shortest round-trip digits ("4.0", "1e16"; null when not finite).
  std::string to_json() const;

  bool operator==(const ReadingList&) const = default;
};

}  // namespace models
