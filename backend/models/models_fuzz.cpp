// libFuzzer target of the record readers: arbitrary bytes as a whole document, and the same
// bytes as the body of a well-framed document so that mutations reach the elements quickly.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/models/chapter.hpp"
#include "backend/models/notification.hpp"
#include "backend/models/novel.hpp"
#include "backend/models/reading_list.hpp"
#include "backend/models/user.hpp"

namespace {

template <class R>
void read_all(std::span<const std::uint8_t> doc) {
  auto r = R::deserialize(doc);
  if (!r && r.error().empty()) __builtin_trap();  // a failure always carries its text
}

void read_every_record(std::span<const std::uint8_t> doc) {
  read_all<models::Novel>(doc);
  read_all<models::Chapter>(doc);
  read_all<models::MangaChapter>(doc);
  read_all<models::User>(doc);
  read_all<models::Notification>(doc);
  // A reading-list entry that reads is written both ways, and its BSON reads back.
  if (auto entry = models::ReadingList::deserialize(doc)) {
    (void)entry->to_json();
    bson_t out;
    bson_init(&out);
    entry->write_bson(&out);
    if (!models::ReadingList::deserialize(out)) __builtin_trap();
    bson_destroy(&out);
  }
  // The first element's value in the place of each nested record.
  models::raw::Value v;
  std::string error;
  if (!models::raw::open_document(doc, v, error)) return;
  models::raw::Cursor c(v);
  models::raw::Element e;
  if (c.next(e, error) != models::raw::Cursor::Step::element) return;
  (void)models::Ratings::deserialize(e.value);
  (void)models::Vote::deserialize(e.value);
  (void)models::Award::deserialize(e.value);
  (void)models::Relation::deserialize(e.value);
  (void)models::NotificationSettings::deserialize(e.value);
  (void)models::UsernameStyle::deserialize(e.value);
  (void)models::ReadingProgress::deserialize(e.value);
  (void)models::NotificationMetadata::deserialize(e.value);
  (void)models::ChapterNumber::deserialize(e.value);
  std::string status;
  (void)models::deserialize_status(e.value, status);
  std::optional<std::string> release_year;
  (void)models::deserialize_release_year(e.value, release_year);
  (void)models::raw::display(e.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_every_record(std::span(data, size));
  if (size > (1u << 20)) return 0;
  std::vector<std::uint8_t> framed(size + 5);
  std::uint32_t n = static_cast<std::uint32_t>(size + 5);
  for (int i = 0; i < 4; ++i) framed[i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (size) std::memcpy(framed.data() + 4, data, size);
  framed[size + 4] = 0;
  read_every_record(framed);
  return 0;
}
