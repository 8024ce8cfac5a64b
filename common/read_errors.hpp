#pragma once

// The texts of a reader's errors, one form for the JSON and the BSON readers alike: what was
// found and what was expected.
//   invalid type: string "0", expected usize
//   invalid type: floating point `1.5`, expected usize
//   invalid value: integer `-1`, expected usize
//   missing field `username`        duplicate field `id`

#include <string>
#include <string_view>

namespace common {

// The text between double quotes, as an error shows it: `"` and `\` escaped, tab, line feed,
// carriage return and NUL as \t \n \r \0, and other characters that cannot be printed (controls,
// separators other than the space, format characters, private use, non-characters) as \u{hex}.
// The text is UTF-8, as every reader's strings are.
void append_quoted(std::string& out, std::string_view utf8);

// A double as an error shows it (the "floating point `…`" of an error): shortest round-trip
// digits, never an exponent, a whole number with ".0" ("1.5", "100.0", "18446744073709552000.0",
// "0.0000001"); "NaN", "inf" and "-inf".
void append_float_description(std::string& out, double value);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

}  // namespace common
