#include "common/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <type_traits>

// Floating-point std::to_chars (shortest round trip) where the standard library has it; the
// emscripten build's libc++ does not.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define MIREVEL_FLOAT_TO_CHARS 1
#else
#define MIREVEL_FLOAT_TO_CHARS 0
#endif

namespace common::number {
namespace {

// "-1.25e+300", "5e-324", "0e+00": the scientific form that printf and std::to_chars write.
// The digits are kept as written, trailing zeros included.
Decimal parse_scientific(std::string_view s) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] != '.') d.digits += s[i];
  }
  if (i < s.size()) {
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    int e = 0;
    for (; i < s.size(); ++i) e = e * 10 + (s[i] - '0');
    d.exponent = minus ? -e : e;
  }
  if (d.digits.empty()) d.digits.push_back('0');
  return d;
}

void strip_trailing_zeros(Decimal& d) {
  std::size_t end = d.digits.find_last_not_of('0');
  d.digits.erase(end == std::string::npos ? 1 : end + 1);
}

// The decimal as a text strtod/strtof reads: "-1.25e300".
std::string scientific_text(const Decimal& d) {
  std::string s;
  if (d.negative) s += '-';
  s += d.digits[0];
  if (d.digits.size() > 1) {
    s += '.';
    s.append(d.digits, 1);
  }
  s += 'e';
  append_int(s, d.exponent);
  return s;
}

template <class F>
F read_back(const std::string& text) {
  if constexpr (std::is_same_v<F, float>) {
    return std::strtof(text.c_str(), nullptr);
  } else {
    return std::strtod(text.c_str(), nullptr);
  }
}

// The next decimal of the same number of digits, one unit of the last digit up or down in
// magnitude. Below a power of ten the grid is ten times finer: 1.00e5 steps down to 9.99e4.
Decimal step(Decimal d, bool up) {
  std::string& g = d.digits;
  if (up) {
    std::size_t i = g.size();
    while (i > 0 && g[i - 1] == '9') g[--i] = '0';
    if (i == 0) {
      g.insert(g.begin(), '1');
      g.pop_back();
      ++d.exponent;
    } else {
      ++g[i - 1];
    }
  } else {
    std::size_t i = g.size();
    while (i > 0 && g[i - 1] == '0') g[--i] = '9';
    --g[i - 1];  // a nearest decimal of a non-zero value has a non-zero digit
    if (g[0] == '0') {
      g.erase(g.begin());
      g += '9';
      --d.exponent;
    }
  }
  return d;
}

// printf rounds to a given number of digits correctly; the fewest digits whose nearest
// decimal reads back are the shortest, except where the value's rounding interval is lopsided
// (next to a power of two) and a shorter decimal on the wider side reads back though it is not
// the nearest: each shorter level's other neighbour is tried too, down to the first that fails.
template <class F>
Decimal by_printf(F value) {
  constexpr int kMaxDigits = std::numeric_limits<F>::max_digits10;
  Decimal nearest[kMaxDigits + 1];
  char buf[64];
  int found = kMaxDigits;
  Decimal best;
  for (int n = 1; n <= kMaxDigits; ++n) {
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, static_cast<double>(value));
    nearest[n] = parse_scientific(buf);
    if (read_back<F>(buf) == value) {
      best = nearest[n];
      found = n;
      break;
    }
  }
  if (best.digits.empty()) best = nearest[kMaxDigits];  // max_digits10 always reads back
  const F magnitude = std::fabs(value);
  for (int n = found - 1; n >= 1; --n) {
    const bool below = std::fabs(read_back<F>(scientific_text(nearest[n]))) < magnitude;
    Decimal other = step(nearest[n], below);
    if (read_back<F>(scientific_text(other)) != value) break;
    best = std::move(other);
  }
  strip_trailing_zeros(best);
  return best;
}

#if MIREVEL_FLOAT_TO_CHARS
template <class F>
Decimal by_to_chars(F value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Decimal d = parse_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  strip_trailing_zeros(d);
  return d;
}
#endif

template <class F>
Decimal shortest_of(F value) {
#if MIREVEL_FLOAT_TO_CHARS
  return by_to_chars(value);
#else
  return by_printf(value);
#endif
}

void layout_positional(std::string& out, const Decimal& d, Whole whole) {
  if (d.negative) out += '-';
  const int n = static_cast<int>(d.digits.size());
  const int before = d.exponent + 1;  // digits before the decimal point
  if (before <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-before), '0');
    out += d.digits;
  } else if (before >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(before - n), '0');
    if (whole == Whole::point_zero) out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(before));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(before));
  }
}

template <class F>
void append_positional_of(std::string& out, F value, Whole whole) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    layout_positional(out, shortest_of(value), whole);
  }
}

}  // namespace

Decimal shortest(double value) {
  return shortest_of(value);
}
Decimal shortest(float value) {
  return shortest_of(value);
}

void append_positional(std::string& out, double value, Whole whole) {
  append_positional_of(out, value, whole);
}
void append_positional(std::string& out, float value, Whole whole) {
  append_positional_of(out, value, whole);
}

std::string positional(double value, Whole whole) {
  std::string out;
  append_positional(out, value, whole);
  return out;
}
std::string positional(float value, Whole whole) {
  std::string out;
  append_positional(out, value, whole);
  return out;
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const Decimal d = shortest(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    layout_positional(out, d, Whole::point_zero);
    return;
  }
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  append_int(out, d.exponent);
}

namespace detail {

Decimal shortest_by_printf(double value) {
  return by_printf(value);
}
Decimal shortest_by_printf(float value) {
  return by_printf(value);
}

bool have_to_chars() {
  return MIREVEL_FLOAT_TO_CHARS != 0;
}

#if MIREVEL_FLOAT_TO_CHARS
Decimal shortest_by_to_chars(double value) {
  return by_to_chars(value);
}
Decimal shortest_by_to_chars(float value) {
  return by_to_chars(value);
}
#else
Decimal shortest_by_to_chars(double value) {
  return by_printf(value);
}
Decimal shortest_by_to_chars(float value) {
  return by_printf(value);
}
#endif

}  // namespace detail

}  // namespace common::number
