#pragma once

// The "rating" member of a JSON object, written by its one writer wherever a record's rating is
// written as text: the reading-list entry that add_to_reading_list answers and the reading-list
// items of the UI (through the item's table in records.hpp).

#include <optional>

#include "common/json_text.hpp"

namespace common::json {

// Writes the member "rating" into the object `object` is writing, after a comma unless it is
// the object's first. A finite value has the shortest digits that read back as it, as
// JsonTextWriter writes them: ".0" kept for whole numbers from 1e-5 to below 1e16 ("4.0",
// "0.0", "4.5"), exponent form outside ("1e16", "2.5e-7"). No value, NaN and the infinities are
// null.
void write_rating_field(TextWriter& object, const std::optional<double>& rating);

}  // namespace common::json
