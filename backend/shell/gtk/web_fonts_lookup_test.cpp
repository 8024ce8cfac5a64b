#include "backend/shell/gtk/web_fonts_lookup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/shell/gtk/web_fonts.hpp"
#include "backend/shell/gtk/web_fonts_css.hpp"
#include "backend/shell/gtk/web_fonts_test_support.hpp"

namespace shell::gtk::web_fonts {
namespace {

namespace fs = std::filesystem;
using namespace web_fonts::testing;

TEST_F(WebFonts, AStackResolvesToTheFontTheWebViewTakesFamilyByFamily) {
  struct Case {
    const char* what;
    std::string_view stack;
    std::string rules;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"none of the stack's fonts is installed: its generic family's", kMain, "", "DejaVu Sans"},
      {"Cantarell is installed", kMain, installed_as("DejaVu Serif", "Cantarell"), "Cantarell"},
      {"the earlier of two installed families", kMain,
       installed_as("DejaVu Sans", "Ubuntu") + installed_as("DejaVu Serif", "Cantarell"), "Ubuntu"},
      {"the stack's first family is installed", kRoot, installed_as("DejaVu Serif", "Inter"),
       "Inter"},
      {"a family that a strong alias gives", kRoot, alias("same", "Helvetica", "DejaVu Serif"),
       "DejaVu Serif"},
      // A weak alias after the family is a fallback, which the web view refuses for a named
      // family; one put before it is preferred, and taken.
      {"not a family that only a weak alias gives", kRoot,
       alias("weak", "Helvetica", "DejaVu Serif"), "DejaVu Sans"},
      {"a family that a weak preferred alias gives", kRoot,
       "<alias><family>Helvetica</family><prefer><family>DejaVu Serif</family></prefer></alias>",
       "DejaVu Serif"},
      {"no installed family and no generic family", "Foo, 'Bar Baz'", "", std::nullopt},
      {"a family the web view resolves by itself", "Foo, system-ui, sans-serif", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine(c.rules);
    ASSERT_NE(machine.config(), nullptr);
    const auto families = families_of(c.stack);
    EXPECT_EQ(resolve(machine.config(), families), c.want);
  }
}

TEST_F(WebFonts, RulesEndAStacksFirstFamilyAtItsFontAndKeepRefusedFamiliesAlone) {
  Machine machine(installed_as("DejaVu Serif", "Cantarell") +
                  alias("same", "Helvetica", "DejaVu Sans"));
  ASSERT_NE(machine.config(), nullptr);
  const std::string_view stacks[] = {kRoot, kMain, "sans-serif", "Roboto, Foo, serif"};
  using V = std::vector<std::string>;
  EXPECT_EQ(rules(machine.config(), stacks),
            (std::vector<Rule>{
                {"Inter", V{"Inter", "DejaVu Sans"}},
                {"Avenir", V{"Avenir"}},
                // Helvetica has a strong alias, and Cantarell a font: no rule for either.
                {"Arial", V{"Arial"}},
                {"-apple-system", V{"-apple-system", "Cantarell"}},
                {"BlinkMacSystemFont", V{"BlinkMacSystemFont"}},
                {"Segoe UI", V{"Segoe UI"}},
                {"Roboto", V{"Roboto"}},
                {"Oxygen", V{"Oxygen"}},
                {"Ubuntu", V{"Ubuntu"}},
                // A family first in a later stack keeps the rule it already has.
                {"Foo", V{"Foo"}},
            }));
}

// A font named by the machine, Cantarell here, whose first family name holds a control
// character: the stack resolves to it, and the rule that would name it is left out.
TEST_F(WebFonts, ARuleThatNeedsANameXmlCannotCarryIsLeftOut) {
  // The serif font gets Cantarell as a second family name: a lookup of Cantarell gives it, under
  // its first name.
  Machine machine(
      "<match target=\"scan\"><test name=\"file\" compare=\"contains\"><string>DejaVuSerif"
      "</string></test><edit name=\"family\" mode=\"append\"><string>Cantarell</string></edit>"
      "</match>",
      Serif::control_named);
  ASSERT_NE(machine.config(), nullptr);
  const std::string_view stacks[] = {kMain};
  const std::vector<std::string> families = families_of(kMain);
  ASSERT_EQ(resolve(machine.config(), families), "DejaVu\x01Serif");
  const std::vector<Rule> made = rules(machine.config(), stacks);
  for (const Rule& rule : made) EXPECT_NE(rule.family, "-apple-system");
  EXPECT_EQ(made.size(), 5u);  // the families that no font has keep theirs

  // The whole file loads, from a start of the app too.
  const fs::path file = machine.dir() / "cache" / "web.conf";
  const std::string base = machine.config_file().string();
  ASSERT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              auto fonts = WebProcessFonts::start(file, stacks);
              if (!fonts) return 2;
              fonts->finish();
              return read(file) == config_text(base, made) ? 0 : 3;
            }),
            0);
  FcConfig* web = Machine::load(file);
  EXPECT_NE(web, nullptr) << read(file);
  if (web) FcConfigDestroy(web);
}

}  // namespace
}  // namespace shell::gtk::web_fonts
