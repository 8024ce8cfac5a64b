#pragma once

// The one text form of binary floating-point numbers: the shortest decimal digits that read
// back as the same value, laid out in positional notation (error texts, chapter numbers, the
// UI's ratings) or as a JSON number. Built natively and by the UI's emscripten build, whose
// standard library has no floating-point std::to_chars: there a printf-based search gives the
// same digits.

#include <charconv>
#include <string>
#include <type_traits>

namespace common::number {

// The decimal digits of a whole number, as std::to_chars writes them ("-12", "4294967295").
template <class I>
requires std::is_integral_v<I>
void append_int(std::string& out, I value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The shortest round-trip digits of a finite value: ±d1.d2…dn × 10^exponent, without trailing
// zeros ("25" and -7 for 2.5e-7; "0" and 0 for zero). Of several shortest digit strings, the
// one nearest the value.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool operator==(const Decimal&) const = default;
};

Decimal shortest(double value);
Decimal shortest(float value);

// How a whole number ends in positional notation.
enum class Whole {
  bare,        // "12", "-0", "1" and 23 zeros for 1e23
  point_zero,  // "12.0", "-0.0", "100000000000000000000000.0"
};

// Positional notation, never an exponent: 0.1 -> "0.1", 1e-7 -> "0.0000001", 2^63 ->
// "9223372036854776000". Not-a-number is "NaN", the infinities "inf" and "-inf".
void append_positional(std::string& out, double value, Whole whole);
void append_positional(std::string& out, float value, Whole whole);
std::string positional(double value, Whole whole);
std::string positional(float value, Whole whole);

// A JSON number: positional with ".0" kept for whole numbers when |x| is 0 or from 1e-5 to
// below 1e16 ("4.0", "0.00001", "9999999999999998.0"); otherwise exponent notation with no "+"
// and no padding ("1e16", "2.5e-7", "-1.25e300"). Not-a-number and the infinities are "null".
void append_json_number(std::string& out, double value);

namespace detail {
// The two ways to the digits, both built wherever they can be so that tests can hold them
// against each other; shortest() takes std::to_chars where the library has it.
Decimal shortest_by_printf(double value);
Decimal shortest_by_printf(float value);
bool have_to_chars();
Decimal shortest_by_to_chars(double value);  // only when have_to_chars()
Decimal shortest_by_to_chars(float value);
}  // namespace detail

}  // namespace common::number
