/*
 * Searches, compares and replaces text byte by byte, folding only A to Z, so the bytes of a
 * multi-byte UTF-8 character match exactly. Both replacers share one loop and differ only in the
 * search they hand it.
 */
#include "common/text.hpp"

#include <cstddef>

namespace common {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <class Find>
void replace_each(std::string& text, std::string_view needle, std::string_view with, Find find) {
  // An empty needle is found at every position, the end included, so the loop below would never
  // finish.
  if (needle.empty()) return;
  for (std::size_t at = find(text, needle, 0); at != std::string::npos;
       at = find(text, needle, at + with.size()))
    text.replace(at, needle.size(), with);
}

}  // namespace

std::string ascii_lower(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
  replace_each(text, needle, with, [](std::string_view t, std::string_view n, std::size_t from) {
    return t.find(n, from);
  });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  // Checking `from` first keeps the subtraction from wrapping: for "abc" from 4, 3 - 4 would be a
  // huge number. An empty needle passes and is found at `from`.
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (equals_ignoring_case(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

void replace_all_ignoring_case(std::string& text, std::string_view needle, std::string_view with) {
  replace_each(text, needle, with, find_ignoring_case);
}

}  // namespace common
