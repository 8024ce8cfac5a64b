/*
 * Checks the text of the rating member, first written straight into an object and then through a
 * record's table. object_with_rating() builds a small object around the one call, with or without
 * a member before it; Item shows that the table hands the member to write_rating_field for text,
 * while its JSON value goes another way.
 */
#include "common/rating_field.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.hpp"
#include "common/json_text_writer.hpp"

namespace {

namespace json = common::json;
using Writer = json::JsonTextWriter;

std::string object_with_rating(std::optional<double> rating, bool after_an_entry,
                               Writer::Layout layout = Writer::Layout::compact) {
  std::string out;
  Writer w(layout, Writer::NotUtf8::fail);
  w.into(out);
  w.begin_object();
  // A member before the rating makes the comma necessary; without it the rating is the object's
  // first.
  if (after_an_entry) {
    w.key("status");
    w.string("s");
  }
  json::write_rating_field(w, rating);
  w.end_object();
  return out;
}

TEST(RatingField, ShortestDigitsOrNullAfterACommaUnlessFirst) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> rating;
    const char* text;
  } cases[] = {
      {4.0, "4.0"},           {0.0, "0.0"},
      {4.5, "4.5"},           {-3.0, "-3.0"},
      {0.00001, "0.00001"},   {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},         {2.5e-7, "2.5e-7"},
      {std::nullopt, "null"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(object_with_rating(c.rating, false), std::string(R"({"rating":)") + c.text + "}");
    EXPECT_EQ(object_with_rating(c.rating, true),
              std::string(R"({"status":"s","rating":)") + c.text + "}");
  }
  // The layout changes only the space around members, not the number's digits.
  EXPECT_EQ(object_with_rating(1e16, true, Writer::Layout::indented),
            "{\n  \"status\": \"s\",\n  \"rating\": 1e16\n}");
}

// A table's line whose member is written by write_rating_field: the text writer writes it
// there, key and all, while the value writer still takes the line's key.
struct Item {
  std::string status;
  std::optional<double> rating;

  static const json::Record<Item>& json_record() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const json::Record<Item> record(
        "Item", {json::required("status", &Item::status),
                 json::optional("rating", &Item::rating).written_by(json::write_rating_field)});
    return record;
  }
};

TEST(RatingField, ATableLineWrittenByTheRatingWriter) {
  const std::vector<Item> items = {{"a", 1e16}, {"b", std::nullopt}};
  std::string text;
  Writer w(Writer::Layout::compact, Writer::NotUtf8::fail);
  w.into(text);
  json::write_text(w, items);
  EXPECT_EQ(text, R"([{"status":"a","rating":1e16},{"status":"b","rating":null}])");
  // The value route dumps 1e16 as "1e+16", nlohmann's own form, so the two texts are expected to
  // differ here.
  EXPECT_EQ(json::write(items).dump(),
            R"([{"status":"a","rating":1e+16},{"status":"b","rating":null}])");
}

}  // namespace
