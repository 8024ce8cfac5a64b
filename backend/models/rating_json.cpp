/*
 * Appends one JSON member to the caller's buffer; JSON has no NaN or infinity, so the finite check
 * picks null.
 */
#include "backend/models/rating_json.hpp"

#include <cmath>

#include "backend/models/text_form.hpp"

namespace models {

void write_rating_field(std::string& out, bool& has_entry, std::optional<double> rating) {
  if (has_entry) out += ',';
  has_entry = true;
  out += "\"rating\":";
  if (rating && std::isfinite(*rating)) {
    text::append_json_double(out, *rating);
  } else {
    out += "null";
  }
}

}  // namespace models
