/*
 * Checks the streaming JSON writer against the JSON library's own dump of the same values. One
 * record type covers the kinds of member a field table can write, and it is written in both
 * layouts, filled and empty. Further tests cover number forms, text that is not UTF-8, and writing
 * a record by stepping through its fields by hand.
 */
#include "backend/models/json_text_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace json = common::json;
using Writer = models::JsonTextWriter;

// A small nested record, used both as a list element and as an optional member.
struct Piece {
  std::string name;
  std::optional<std::int32_t> size;

  static const json::Record<Piece>& json_record() {
    static const json::Record<Piece> record(
        "Piece", {json::required("name", &Piece::name), json::optional("size", &Piece::size)});
    return record;
  }
};

// A member of each kind that a table writes.
struct Everything {
  std::string text;
  std::int64_t negative = 0;
  std::uint64_t large = 0;
  bool flag = false;
  double number = 0.0;
  std::optional<std::string> absent;
  std::optional<std::string> present;
  std::vector<std::string> words;
  std::vector<Piece> pieces;
  std::optional<Piece> piece;
  std::map<std::string, std::int32_t> counts;
  std::string hidden;        // left out when empty
  std::int32_t doubled = 0;  // written by a writer of its own

  static const json::Record<Everything>& json_record() {
    static const json::Record<Everything> record(
        "Everything",
        {json::required("text", &Everything::text),
         json::required("negative", &Everything::negative),
         json::required("large", &Everything::large), json::required("flag", &Everything::flag),
         json::required("number", &Everything::number),
         json::optional("absent", &Everything::absent),
         json::optional("present", &Everything::present),
         json::required("words", &Everything::words), json::required("pieces", &Everything::pieces),
         json::optional("piece", &Everything::piece), json::required("counts", &Everything::counts),
         json::defaulted("hidden", &Everything::hidden).omit_when([](const Everything& e) {
           return e.hidden.empty();
         }),
         json::required("doubled", &Everything::doubled).write_with([](const Everything& e) {
           // The ordered JSON type keeps "twice" ahead of "empty"; a sorting one would swap them.
           // With doubled at 21 the first value is 42.
           return nlohmann::ordered_json{{"twice", e.doubled * 2},
                                         {"empty", nlohmann::ordered_json::array()}};
         })});
    return record;
  }
};

// Picks values at the edges: text with escapes, a control character and multi-byte characters, the
// smallest signed and largest unsigned 64-bit integers, and one list element with a size beside
// one without.
Everything everything() {
  Everything e;
  e.text = "quote \" back \\ tab \t ctl \x01 é 中 😀";
  e.negative = std::numeric_limits<std::int64_t>::min();
  e.large = std::numeric_limits<std::uint64_t>::max();
  e.flag = true;
  e.number = 4.5;
  e.present = "here";
  e.words = {"a", "", "c"};
  e.pieces = {{"p1", 3}, {"p2", std::nullopt}};
  e.piece = Piece{"only", -1};
  e.counts = {{"x", 1}, {"y", 2}};
  e.doubled = 21;
  return e;
}

std::string text_of(const Everything& e, Writer::Layout layout) {
  std::string out;
  Writer w(layout, Writer::NotUtf8::fail);
  // The writer appends to a string it does not own, so the target must be set before anything is
  // written.
  w.into(out);
  json::write_text(w, e);
  // The sample text is valid UTF-8, so the strict mode must not report a failure.
  EXPECT_FALSE(w.failed());
  return out;
}

TEST(JsonTextWriter, WritesTheTablesTextAsTheJsonLibraryDumpsItsValue) {
  Everything e = everything();
  EXPECT_EQ(text_of(e, Writer::Layout::compact), json::write(e).dump());
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
  // Empty lists and objects, an empty string, a member left out.
  e = Everything{};
  EXPECT_EQ(text_of(e, Writer::Layout::compact), json::write(e).dump());
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
  // With text in it, the member that was left out above must now appear.
  e.hidden = "shown";
  EXPECT_EQ(text_of(e, Writer::Layout::indented), json::write(e).dump(2));
}

// Whole doubles keep a ".0", so 4.0 does not turn into the integer 4. NaN and infinity have no
// JSON form and come out as null.
TEST(JsonTextWriter, NumbersKeepTheirShortestDigitsAndTheRestIsNull) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{4.0, "4.0"},
               {0.1, "0.1"},
               {1e16, "1e16"},
               {2.5e-7, "2.5e-7"},
               {-0.0, "-0.0"},
               {std::numeric_limits<double>::quiet_NaN(), "null"},
               {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    std::string out;
    Writer w(Writer::Layout::compact, Writer::NotUtf8::fail);
    w.into(out);
    // The value is written as a one-element list, hence the brackets in the expected text.
    json::write_text(w, std::vector<double>{c.value});
    EXPECT_EQ(out, std::string("[") + c.text + "]");
  }
}

TEST(JsonTextWriter, TextThatIsNotUtf8IsReplacedOrEndsTheWriting) {
  // The byte ff cannot occur in UTF-8, and ed a0 80 would encode a surrogate, which UTF-8 forbids.
  // The valid first word shows that good text passes unchanged.
  const std::vector<std::string> words = {"ok", "bad \xff end", "\xed\xa0\x80"};
  std::string replaced;
  Writer replacing(Writer::Layout::compact, Writer::NotUtf8::replace);
  replacing.into(replaced);
  json::write_text(replacing, words);
  EXPECT_FALSE(replacing.failed());
  EXPECT_EQ(replaced,
            nlohmann::json(words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

  std::string stopped;
  Writer failing(Writer::Layout::compact, Writer::NotUtf8::fail);
  failing.into(stopped);
  json::write_text(failing, words);
  // The partial text left behind is not checked, since a failed write makes no promise about it
  // here.
  EXPECT_TRUE(failing.failed());
}

// Rebuilds the record from its field table, taking lists one element at a time, and must arrive at
// the same text as the library's dump in one go.
TEST(JsonTextWriter, AListMemberIsWrittenAnElementAtATime) {
  const Everything e = everything();
  const auto& fields = Everything::json_record().fields();
  std::string stepped;
  Writer w(Writer::Layout::indented, Writer::NotUtf8::fail);
  w.into(stepped);
  w.begin_object();
  for (const auto& f : fields) {
    // Fields left out must be skipped before the key is written, or a key without a value would
    // remain.
    if (f.omitted(e)) continue;
    w.key(f.key());
    if (auto size = f.list_size(e)) {
      w.begin_array();
      for (std::size_t i = 0; i < *size; ++i) {
        // Announcing the element writes the comma and line break; the field then adds the value
        // itself.
        w.element();
        f.write_element(e, i, w);
      }
      w.end_array();
    } else {
      f.write_text(e, w);
    }
  }
  w.end_object();
  EXPECT_EQ(stepped, json::write(e).dump(2));
  // Only the list members say they are lists.
  std::vector<std::string> lists;
  for (const auto& f : fields)
    if (f.list_size(e)) lists.push_back(f.key());
  // The map of counts is not reported as a list, nor is the member whose own writer produces an
  // object.
  EXPECT_EQ(lists, (std::vector<std::string>{"words", "pieces"}));
}

}  // namespace
