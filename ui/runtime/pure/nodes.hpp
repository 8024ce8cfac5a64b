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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The operations of a description, each with the count of 32-bit operand words that follow its
// own word, in the order of their codes. This list is their one naming: Nodes::Op and the list
// that rt::make_nodes hands the page's reader (ui/runtime/nodes.js) are both made from it.
#define MIREVEL_NODE_OPERATIONS(X)                                                         \
  X(open, 2)  /* start, length: a child element of the open one (the first is the root) */ \
  X(cls, 2)   /* start, length: the open element's className */                            \
  X(attr, 4)  /* name start, length, value start, length: one of its attributes */         \
  X(text, 2)  /* start, length: a text node appended to it */                              \
  X(close, 0) /* (none): back to its parent */                                             \
  X(mark, 1)  /* value: the open element's mark (see rt::El::on_marked) */

namespace rt {

class Nodes {
 public:
  enum class Op : std::uint32_t {
#define MIREVEL_NODE_OPERATION(name, operands) name,
    MIREVEL_NODE_OPERATIONS(MIREVEL_NODE_OPERATION)
#undef MIREVEL_NODE_OPERATION
  };

  struct Operation {
    std::string_view name;
    std::uint32_t operands;  // words after the operation's own
  };
  // Every operation at the index of its code.
  static constexpr std::array kOperations = {
#define MIREVEL_NODE_OPERATION(name, operands) Operation{#name, operands},
      MIREVEL_NODE_OPERATIONS(MIREVEL_NODE_OPERATION)
#undef MIREVEL_NODE_OPERATION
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

  const std::vector<std::uint32_t>& ops() const {
    return ops_;
  }
  const std::string& text() const {
    return text_;
  }
  // Elements opened and not closed.
  std::size_t depth() const {
    return depth_;
  }

 private:
  struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };
  // Appends the pieces as one string; invalid UTF-8 becomes U+FFFD, as the page decodes it.
  Span add(std::string_view first, std::string_view second = {});
  Span name(std::string_view name);
  static constexpr std::size_t operands_of(Op op) {
    return kOperations[static_cast<std::size_t>(op)].operands;
  }
  // Writes `op` and its operands, as many as the list declares.
  template <Op op>
  void put(const std::array<std::uint32_t, operands_of(op)>& operands);

  std::vector<std::uint32_t> ops_;
  std::string text_;
  std::uint32_t units_ = 0;  // UTF-16 length of text_
  std::vector<std::pair<std::string, Span>> names_;
  std::size_t depth_ = 0;
};

}  // namespace rt

#undef MIREVEL_NODE_OPERATIONS
