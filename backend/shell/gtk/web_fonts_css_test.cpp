/*
 * Checks how families_of splits, unquotes and trims, on the shared stacks and on small values with
 * odd spacing or quoting.
 */
#include "backend/shell/gtk/web_fonts_css.hpp"

#include <gtest/gtest.h>

#include "backend/shell/gtk/web_fonts_test_support.hpp"

namespace shell::gtk::web_fonts {
namespace {

using namespace web_fonts::testing;

TEST(FamiliesOf, ReadsACssFontFamilyValue) {
  using V = std::vector<std::string>;
  EXPECT_EQ(families_of(kMain), (V{"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto",
                                   "Oxygen", "Ubuntu", "Cantarell", "sans-serif"}));
  EXPECT_EQ(families_of(kRoot), (V{"Inter", "Avenir", "Helvetica", "Arial", "sans-serif"}));
  // The quoted name keeps its two spaces, while the three in the unquoted one become one.
  EXPECT_EQ(families_of("\"Noto  Sans\" , Open   Sans,serif"),
            (V{"Noto  Sans", "Open Sans", "serif"}));
  EXPECT_EQ(families_of(" , ,"), V{});
  // A quote left open runs to the value's end.
  EXPECT_EQ(families_of("'unclosed"), V{"unclosed"});
}

}  // namespace
}  // namespace shell::gtk::web_fonts
