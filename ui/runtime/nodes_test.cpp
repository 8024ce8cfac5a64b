#include "ui/runtime/pure/nodes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Op = rt::Nodes::Op;

// Where the UTF-16 code unit `unit` of a UTF-8 text starts in its bytes: the page counts in
// UTF-16 units, in which a character beyond U+FFFF (four bytes) takes two.
std::size_t byte_of_unit(const std::string& utf8, std::uint32_t unit) {
  std::size_t i = 0;
  for (std::uint32_t seen = 0; seen < unit && i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t bytes = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    seen += bytes == 4 ? 2 : 1;
    i += bytes;
  }
  return i;
}

// Reads the description as the page does, stepping over each operation's operands by the count
// that the list hands the page, and writes what it makes as tags: <tag class="..." name="value"
// #mark>text</tag>. A word that is no operation's code, or operands that run past the end, fail
// the test there, as the page refuses them. Also lists where each tag and class name starts, to
// show that a name is kept once.
struct Made {
  std::string tree;
  std::vector<std::uint32_t> name_starts;
};
Made make(const rt::Nodes& nodes) {
  const std::string& all = nodes.text();
  const auto& ops = nodes.ops();
  auto cut = [&](std::size_t at) {
    const std::size_t from = byte_of_unit(all, ops[at]);
    return all.substr(from, byte_of_unit(all, ops[at] + ops[at + 1]) - from);
  };
  Made out;
  std::vector<std::string> open;
  bool in_tag = false;
  auto end_tag = [&] {
    if (in_tag) out.tree += '>';
    in_tag = false;
  };
  for (std::size_t at = 0; at < ops.size();) {
    if (ops[at] >= rt::Nodes::kOperations.size()) {
      ADD_FAILURE() << "word " << at << " is " << ops[at] << ", no operation's code";
      break;
    }
    const std::size_t next = at + 1 + rt::Nodes::kOperations[ops[at]].operands;
    if (next > ops.size()) {
      ADD_FAILURE() << "operation " << rt::Nodes::kOperations[ops[at]].name << " at word " << at
                    << " runs past the end of the description (" << ops.size() << " words)";
      break;
    }
    switch (static_cast<Op>(ops[at])) {
      case Op::open:
        end_tag();
        open.push_back(cut(at + 1));
        out.name_starts.push_back(ops[at + 1]);
        out.tree += "<" + open.back();
        in_tag = true;
        break;
      case Op::cls:
        out.tree += " class=\"" + cut(at + 1) + "\"";
        out.name_starts.push_back(ops[at + 1]);
        break;
      case Op::attr:
        out.tree += " " + cut(at + 1) + "=\"" + cut(at + 3) + "\"";
        break;
      case Op::text:
        end_tag();
        out.tree += cut(at + 1);
        break;
      case Op::close:
        end_tag();
        out.tree += "</" + open.back() + ">";
        open.pop_back();
        break;
      case Op::mark:
        out.tree += " #" + std::to_string(ops[at + 1]);
        break;
    }
    at = next;
  }
  return out;
}

TEST(Nodes, EveryStringIsCutWhereItStandsInTheDecodedText) {
  rt::Nodes n;
  n.open("div").cls("chapters-list");
  // Two-byte Cyrillic, a three-byte arrow and a four-byte emoji (two UTF-16 units) before the
  // strings after them.
  n.open("div").cls("chapter-item").mark(0);
  n.leaf("div", "chapter-number", "Гл. ", "12");
  n.leaf("span", "paid-badge", "💎");
  n.open("button").cls("download-btn").mark(1).text("⬇ Скачать").close();
  n.close();
  n.open("div").cls("chapter-item").mark(2);
  n.leaf("div", "chapter-number", "Гл. ", "13 <b>&amp;</b>");
  n.open("img").attr("alt", "𝒜 \"x\"").attr("src", "a.png").close();
  n.open("span").close();
  n.close();
  n.close();
  EXPECT_EQ(n.depth(), 0u);
  const Made made = make(n);
  EXPECT_EQ(made.tree,
            "<div class=\"chapters-list\">"
            "<div class=\"chapter-item\" #0>"
            "<div class=\"chapter-number\">Гл. 12</div>"
            "<span class=\"paid-badge\">💎</span>"
            "<button class=\"download-btn\" #1>⬇ Скачать</button></div>"
            "<div class=\"chapter-item\" #2>"
            "<div class=\"chapter-number\">Гл. 13 <b>&amp;</b></div>"
            "<img alt=\"𝒜 \"x\"\" src=\"a.png\"></img>"
            "<span></span></div></div>");
  // Each name is in the text once, however often it is used, and named where it stands.
  for (const std::string name : {"div", "chapter-item", "chapter-number", "span"}) {
    const std::string& text = n.text();
    const auto first = text.find(name);
    EXPECT_NE(first, std::string::npos) << name;
    EXPECT_EQ(text.find(name, first + 1), std::string::npos) << name;
  }
  EXPECT_EQ(made.name_starts[0], made.name_starts[2]) << "div";
  EXPECT_EQ(made.name_starts[3], made.name_starts[11]) << "chapter-item";
}

// Text that is not UTF-8 is shown as the page's decoder would show it, U+FFFD for each broken
// piece, and does not shift the strings after it.
TEST(Nodes, BrokenUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xD0", "\xEF\xBF\xBD"},                                  // a truncated two-byte letter
      {"\xF0\x9F\x92", "\xEF\xBF\xBD"},                          // a truncated emoji
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    rt::Nodes n;
    n.open("p").text(c.text).text("после").close();
    EXPECT_EQ(make(n).tree, "<p>" + c.shown + "после</p>") << c.text;
  }
}

// An empty text is still a text node, and an empty class is still set: as El makes them.
TEST(Nodes, EmptyTextsAndClassesAreKept) {
  rt::Nodes n;
  n.open("div").cls("").text("").close();
  const auto& ops = n.ops();
  ASSERT_EQ(ops.size(), 10u);
  EXPECT_EQ(static_cast<Op>(ops[3]), Op::cls);
  EXPECT_EQ(ops[5], 0u);
  EXPECT_EQ(static_cast<Op>(ops[6]), Op::text);
  EXPECT_EQ(ops[8], 0u);
  EXPECT_EQ(make(n).tree, "<div class=\"\"></div>");
}

}  // namespace
