#pragma once

// Text forms of numbers and strings shared by the readers' error texts and the writers.

#include <string>
#include <string_view>

namespace models::text {

// The doubles go through common::number, the one formatter of every number text.

// The shortest decimal digits that read back as the same double, in positional notation and
// never with an exponent: 12.0 -> "12", 0.1 -> "0.1", 1e23 -> "1" and 23 zeros, -0.0 -> "-0".
// Not-a-number is "NaN", the infinities "inf" and "-inf".
void append_plain_double(std::string& out, double value);

// As above, but a finite value without a decimal point gets ".0": "1.0", "-3.0", "2.5"
// (the "floating point `…`" of error texts).
void append_float_description(std::string& out, double value);

// A finite double as a JSON number: shortest round-trip digits, plain notation with ".0" kept
// for whole numbers when 1e-5 <= |x| < 1e16, otherwise exponent notation without "+" or
// padding ("1e16", "2.5e-7"). Non-finite values are written as null.
void append_json_double(std::string& out, double value);

// The text between double quotes, with `"` and `\` escaped, tab, line feed, carriage return
// and NUL as \t \n \r \0, and other characters that cannot be printed as \u{hex}.
void append_quoted(std::string& out, std::string_view utf8);

// A JSON string: `"` and `\` escaped, \b \t \n \f \r, other characters below 0x20 as \u00xx;
// everything else, non-ASCII included, as it is.
void append_json_string(std::string& out, std::string_view utf8);

// The same JSON string, checking in the same pass that the text is strict UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF, no truncated sequence). False, with out as it
// was, when it is not.
bool append_checked_json_string(std::string& out, std::string_view utf8);

}  // namespace models::text
