/*
 * Writes the key first, then the optional number as its value.
 */
#include "common/rating_field.hpp"

namespace common::json {

void write_rating_field(TextWriter& object, const std::optional<double>& rating) {
  object.key("rating");
  write_text(object, rating);
}

}  // namespace common::json
