// A tree of elements described without the page, for the page to make in one call
// (rt::make_nodes, ui/runtime/dom.hpp): a list of thousands of rows that is rebuilt whole would
// otherwise cost a call across the script boundary for every element, class, text and append.
//
// The description is a stream of operations (`ops`) over one text (`text`, UTF-8) that holds
// every string they name. A string is named by where it starts and how long it is in UTF-16
// code units, the units of the page's strings, so that the page decodes the text once and cuts
// it up without counting. Tag, class and attribute names are kept once however often they are
// named, so the page can reuse one string for all of them.
//
// Text given here always becomes text nodes or attribute values, never markup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

class Nodes {
 public:
  // The operations and their operands, each one 32-bit word.
  enum class Op : std::uint32_t {
    open = 0,   // start, length: a child element of the open one (the first is the root)
    cls = 1,    // start, length: the open element's className
    attr = 2,   // name start, length, value start, length: one of its attributes
    text = 3,   // start, length: a text node appended to it
    close = 4,  // (none): back to its parent
    mark = 5,   // value: the open element's mark (see rt::El::on_marked)
  };

  Nodes& open(std::string_view tag);
  Nodes& cls(std::string_view name);
  Nodes& attr(std::string_view name, std::string_view value);
  // One text node of `first` followed by `second`.
  Nodes& text(std::string_view first, std::string_view second = {});
  Nodes& mark(std::uint32_t value);
  Nodes& close();
  // open(tag), cls(name), text(first, second), close().
  Nodes& leaf(std::string_view tag, std::string_view name, std::string_view first,
              std::string_view second = {});

  const std::vector<std::uint32_t>& ops() const { return ops_; }
  const std::string& text() const { return text_; }
  // Elements opened and not closed.
  std::size_t depth() const { return depth_; }

 private:
  struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };
  // Appends the pieces as one string; invalid UTF-8 becomes U+FFFD, as the page decodes it.
  Span add(std::string_view first, std::string_view second = {});
  Span name(std::string_view name);
  void put(Op op, Span span);

  std::vector<std::uint32_t> ops_;
  std::string text_;
  std::uint32_t units_ = 0;  // UTF-16 length of text_
  std::vector<std::pair<std::string, Span>> names_;
  std::size_t depth_ = 0;
};

}  // namespace rt
