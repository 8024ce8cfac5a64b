/*
 * Appends strings to one shared text and operations to a list of words. Calls that name a string
 * store it first, get back its span, then write the operation's code and operands. Names are
 * looked up among the earlier spans; values and text are appended each time.
 */
#include "ui/runtime/pure/nodes.hpp"

#include "common/utf8.hpp"

namespace rt {
namespace {

// UTF-16 code units of well-formed UTF-8: one for each byte that starts a character, two for a
// character beyond U+FFFF (a four-byte one).
std::uint32_t utf16_units(std::string_view utf8) {
  std::uint32_t units = 0;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Continuation bytes (0x80 to 0xBF) add nothing: C3 A9 counts 1 + 0, and F0 9F 98 80 counts 2
    // + 0 + 0 + 0.
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

}  // namespace

Nodes::Span Nodes::add(std::string_view first, std::string_view second) {
  Span span{units_, 0};
  for (std::string_view piece : {first, second}) {
    // Each piece is checked alone, so a character must not be split between the two.
    if (common::is_valid_utf8(piece)) {
      text_ += piece;
      span.length += utf16_units(piece);
    } else {
      std::string fixed = common::to_utf8_lossy(piece);
      text_ += fixed;
      span.length += utf16_units(fixed);
    }
  }
  units_ += span.length;
  return span;
}

Nodes::Span Nodes::name(std::string_view name) {
  for (const auto& [known, span] : names_)
    if (known == name) return span;
  Span span = add(name);
  names_.emplace_back(std::string(name), span);
  return span;
}

// Too many operands do not compile; missing ones are filled with zero.
template <Nodes::Op op>
void Nodes::put(const std::array<std::uint32_t, operands_of(op)>& operands) {
  ops_.push_back(static_cast<std::uint32_t>(op));
  ops_.insert(ops_.end(), operands.begin(), operands.end());
}

Nodes& Nodes::open(std::string_view tag) {
  const Span tag_span = name(tag);
  put<Op::open>({tag_span.start, tag_span.length});
  ++depth_;
  return *this;
}

Nodes& Nodes::cls(std::string_view name) {
  const Span span = this->name(name);
  put<Op::cls>({span.start, span.length});
  return *this;
}

Nodes& Nodes::attr(std::string_view name, std::string_view value) {
  const Span n = this->name(name);
  const Span v = add(value);
  put<Op::attr>({n.start, n.length, v.start, v.length});
  return *this;
}

Nodes& Nodes::text(std::string_view first, std::string_view second) {
  const Span span = add(first, second);
  put<Op::text>({span.start, span.length});
  return *this;
}

Nodes& Nodes::mark(std::uint32_t value) {
  put<Op::mark>({value});
  return *this;
}

// Must pair with an earlier open: depth_ is unsigned and would wrap below zero.
Nodes& Nodes::close() {
  put<Op::close>({});
  --depth_;
  return *this;
}

Nodes& Nodes::leaf(std::string_view tag, std::string_view name, std::string_view first,
                   std::string_view second) {
  return open(tag).cls(name).text(first, second).close();
}

}  // namespace rt
