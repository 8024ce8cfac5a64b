/*
 * Checks the generated file by loading it into fontconfig and comparing lookups, and checks the
 * escaping on the text alone. The lookup test sets up a machine whose DejaVu Serif goes by the
 * name Cantarell, generates a file that includes that machine's configuration, and keeps both
 * configurations loaded so that they can answer the same query. The program name is put into each
 * pattern by hand, which lets one process ask both as the web process and as the app.
 */
#include "backend/shell/gtk/web_fonts_xml.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "backend/shell/gtk/web_fonts_lookup.hpp"
#include "backend/shell/gtk/web_fonts_test_support.hpp"

namespace shell::gtk::web_fonts {
namespace {

namespace fs = std::filesystem;
using namespace web_fonts::testing;

// The families a lookup of `family` has once the rules have run, for the program `prgname`.
std::vector<std::string> families_looked_up(FcConfig* config, const char* family,
                                            const char* prgname) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(p, FC_PRGNAME, reinterpret_cast<const FcChar8*>(prgname));
  // Only the substitution runs, so the result shows what the rules did to the list, before any
  // font is chosen.
  FcConfigSubstitute(config, p, FcMatchPattern);
  std::vector<std::string> out;
  FcChar8* name;
  // The pattern owns the strings it hands out, so each is copied before the pattern is destroyed.
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    out.emplace_back(reinterpret_cast<const char*>(name));
  FcPatternDestroy(p);
  return out;
}

TEST_F(WebFonts, TheFileCutsTheWebProcesssLookupsOnly) {
  Machine machine(installed_as("DejaVu Serif", "Cantarell"));
  ASSERT_NE(machine.config(), nullptr);
  const fs::path file = machine.dir() / "web.conf";
  const std::string_view stacks[] = {kMain};
  std::ofstream(file) << config_text(machine.config_file().string(),
                                     rules(machine.config(), stacks));
  FcConfig* web = Machine::load(file);
  ASSERT_NE(web, nullptr) << read(file);

  using V = std::vector<std::string>;
  // Cantarell is the one named family of the stack with a font here. Roboto has none and comes
  // back alone, without the sans-serif that the machine's own rule appends.
  EXPECT_EQ(families_looked_up(web, "-apple-system", "WebKitWebProcess"),
            (V{"-apple-system", "Cantarell"}));
  EXPECT_EQ(families_looked_up(web, "Roboto", "WebKitWebProcess"), V{"Roboto"});
  // Another program, or a family the stacks do not name, looks up as the configuration says.
  for (const char* family : {"-apple-system", "Roboto"})
    EXPECT_EQ(families_looked_up(web, family, "mirevel-app"),
              families_looked_up(machine.config(), family, "mirevel-app"));
  EXPECT_EQ(families_looked_up(web, "Georgia", "WebKitWebProcess"),
            families_looked_up(machine.config(), "Georgia", "WebKitWebProcess"));
  // The web process's lookup of the first family gives the stack's font.
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("-apple-system"));
  FcPatternAddString(p, FC_PRGNAME, reinterpret_cast<const FcChar8*>("WebKitWebProcess"));
  FcConfigSubstitute(web, p, FcMatchPattern);
  // Matching needs both substitutions first, the configuration's and then the defaults.
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* font = FcFontMatch(web, p, &result);
  ASSERT_NE(font, nullptr);
  // This will point into font, so the comparison comes before font is destroyed.
  FcChar8* family = nullptr;
  FcPatternGetString(font, FC_FAMILY, 0, &family);
  EXPECT_STREQ(reinterpret_cast<const char*>(family), "Cantarell");
  FcPatternDestroy(font);
  FcPatternDestroy(p);
  FcConfigDestroy(web);
}

TEST(ConfigText, IncludesTheBaseAndEscapesWhatItQuotes) {
  const Rule rules[] = {{"A&B", {"A&B", "<Odd \"Font\">"}}};
  const std::string text = config_text("/etc/x&y/fonts.conf", rules);
  EXPECT_NE(text.find("<include>/etc/x&amp;y/fonts.conf</include>"), std::string::npos) << text;
  EXPECT_NE(text.find("<string>A&amp;B</string>"), std::string::npos) << text;
  EXPECT_NE(text.find("<string>&lt;Odd &quot;Font&quot;&gt;</string>"), std::string::npos) << text;
}

}  // namespace
}  // namespace shell::gtk::web_fonts
