#include "common/document_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace common {
namespace {

// The reader page is handed the format that open_file answered and looks it up as it is: each
// answered format finds its own row, and a name that differs in any byte finds none.
TEST(DocumentKinds, AnsweredFormatsFindTheirRowsByteForByte) {
  std::set<std::string_view> answered;
  for (const DocumentKind& kind : kDocumentKinds) answered.insert(kind.format);
  EXPECT_EQ(answered, (std::set<std::string_view>{"txt", "html", "pdf", "epub", "cbz"}));
  for (const std::string_view format : answered) {
    SCOPED_TRACE(format);
    const DocumentKind* own = document_kind(format);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->format, format);
    std::string upper(format);
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    const std::string near[] = {upper, "." + std::string(format), std::string(format) + " ",
                                std::string(format) + '\0', std::string(format.substr(1))};
    for (const std::string& name : near) {
      EXPECT_EQ(document_kind(name), nullptr) << "found a row for \"" << name << "\"";
    }
  }
  EXPECT_EQ(document_kind(""), nullptr);
}

}  // namespace
}  // namespace common
