#pragma once

// The "rating" member of a JSON object, shared by every writer that puts a rating into an
// answer (the reading-list entry here, the reading-list items of the library service).

#include <optional>
#include <string>

namespace models {

// Appends `,"rating":value` to `out` (no comma while `has_entry` is false, which it then
// becomes). A finite value is the shortest round-trip number: plain with ".0" kept for whole
// numbers when 1e-5 <= |x| < 1e16 ("4.0", "0.0", "4.5"), exponent form otherwise ("1e16",
// "2.5e-7"). No value, NaN and the infinities are written as null.
void write_rating_field(std::string& out, bool& has_entry, std::optional<double> rating);

}  // namespace models
