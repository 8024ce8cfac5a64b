#include "backend/shell/gtk/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "backend/shell/gtk/web_fonts_test_support.hpp"
#include "backend/shell/gtk/web_fonts_xml.hpp"

namespace shell::gtk::web_fonts {
namespace {

namespace fs = std::filesystem;
using namespace web_fonts::testing;

TEST_F(WebProcessFontsTest, PointsTheVariableAtTheFileMadeForTheMachine) {
  Machine machine(installed_as("DejaVu Serif", "Cantarell"));
  const fs::path file = machine.dir() / "cache" / "app" / "web.conf";
  const std::string_view stacks[] = {kMain};
  const Rule want[] = {{"-apple-system", {"-apple-system", "Cantarell"}},
                       {"BlinkMacSystemFont", {"BlinkMacSystemFont"}},
                       {"Segoe UI", {"Segoe UI"}},
                       {"Roboto", {"Roboto"}},
                       {"Oxygen", {"Oxygen"}},
                       {"Ubuntu", {"Ubuntu"}}};
  const std::string base = machine.config_file().string();
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              auto fonts = WebProcessFonts::start(file, stacks);
              if (!fonts) return 2;
              const char* now = std::getenv("FONTCONFIG_FILE");
              if (!now || fs::path(now) != file) return 3;
              fonts->finish();
              if (read(file) != config_text(base, want)) return 4;
              // This process keeps the machine's fonts: the two of the test's machine.
              FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
              if (!set || set->nfont != 2) return 5;
              // A launched program gets the variable back as the app found it.
              return launched_value() == base ? 0 : 6;
            }),
            0);
  // Made again with the same text, the file is left as it is.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              auto fonts = WebProcessFonts::start(file, stacks);
              return fonts ? 0 : 2;
            }),
            0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(read(file), config_text(base, want));
}

TEST_F(WebProcessFontsTest, WithoutTheVariableTheFileStandsOnTheDefaultConfiguration) {
  Machine machine("");
  const fs::path file = machine.dir() / "web.conf";
  const std::string_view stacks[] = {kMain};
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", std::nullopt);
              auto fonts = WebProcessFonts::start(file, stacks);
              if (!fonts) return 2;
              fonts->finish();
              if (read(file).find("<include>fonts.conf</include>") == std::string::npos) return 3;
              // The default configuration loads from the file: it has the machine's fonts.
              FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
              if (!set || set->nfont == 0) return 4;
              return launched_value() == std::nullopt ? 0 : 5;
            }),
            0);
  // A variable that names the file itself (a run of the app started by another) is the same.
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", file.string());
              auto fonts = WebProcessFonts::start(file, stacks);
              if (!fonts) return 2;
              fonts->finish();
              if (read(file).find("<include>fonts.conf</include>") == std::string::npos) return 3;
              return launched_value() == std::nullopt ? 0 : 4;
            }),
            0);
}

std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The environment is changed before gtk_init and read by fontconfig as it starts: start() runs
// nothing beside its caller, and the rules are made once make_rules() is called.
TEST_F(WebProcessFontsTest, StartRunsNothingBesideItsCaller) {
  Machine machine("");
  const std::string_view stacks[] = {kMain};
  const std::string base = machine.config_file().string();
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              const std::size_t before = threads_of_this_process();
              auto fonts = WebProcessFonts::start(machine.dir() / "web.conf", stacks);
              if (!fonts) return 2;
              if (threads_of_this_process() != before) return 3;
              if (read(machine.dir() / "web.conf") != config_text(base, {})) return 4;
              fonts->make_rules();
              fonts->finish();
              return read(machine.dir() / "web.conf") != config_text(base, {}) ? 0 : 5;
            }),
            0);
}

}  // namespace
}  // namespace shell::gtk::web_fonts
