#include "backend/shell/gtk/web_fonts_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "backend/shell/gtk/web_fonts.hpp"
#include "backend/shell/gtk/web_fonts_test_support.hpp"
#include "backend/shell/gtk/web_fonts_xml.hpp"

namespace shell::gtk::web_fonts {
namespace {

namespace fs = std::filesystem;
using namespace web_fonts::testing;

TEST_F(WebProcessFontsTest, AFileThatCannotBeMadeLeavesTheVariableAlone) {
  Machine machine("");
  const fs::path blocked = machine.dir() / "blocked";
  std::ofstream(blocked) << "a file where the folder would be";
  const std::string_view stacks[] = {kMain};
  const std::string base = machine.config_file().string();
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              if (WebProcessFonts::start(blocked / "web.conf", stacks)) return 2;
              const char* now = std::getenv("FONTCONFIG_FILE");
              if (!now || base != now) return 3;
              // Launched programs get what the app found, as they would anyway.
              return launched_value() == base ? 0 : 4;
            }),
            0);
}

// What the cache folder may hold where the file should be. The app starts in every case: with
// the file when it can be made, otherwise with the web view's own lookups (the variable left as
// it was, and what is there left alone).
TEST_F(WebProcessFontsTest, AFileThatCannotBeReadOrIsRefusedNeverStopsTheStart) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> plant;
    bool used;  // whether the app then uses a file that it has made anew
  };
  const Case cases[] = {
      {"a link to itself", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, false},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, false},
      {"a pipe, which is never opened for reading",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
      {"a link to nowhere", [](const fs::path& f) { fs::create_symlink("nowhere", f); }, true},
      {"an earlier version's file with a control character, which fontconfig refuses",
       [](const fs::path& f) {
         const Rule bad[] = {{"-apple-system", {"-apple-system", "Bad\x01Name"}}};
         std::ofstream(f) << config_text("fonts.conf", bad);
       },
       true},
      {"a file cut short",
       [](const fs::path& f) { std::ofstream(f) << config_text("fonts.conf", {}).substr(0, 200); },
       true},
  };
  const std::string_view stacks[] = {kMain};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine("");
    const fs::path file = machine.dir() / "web.conf";
    c.plant(file);
    const std::string base = machine.config_file().string();
    const int code = in_child([&] {
      ScopedEnv env("FONTCONFIG_FILE", base);
      auto fonts = WebProcessFonts::start(file, stacks);
      const char* now = std::getenv("FONTCONFIG_FILE");
      if (!fonts) return now && now == base ? 10 : 11;
      if (!now || fs::path(now) != file) return 12;
      fonts->make_rules();
      fonts->finish();
      FcConfig* web = Machine::load(file);
      if (!web) return 13;
      FcConfigDestroy(web);
      return 0;
    });
    EXPECT_EQ(code, c.used ? 0 : 10);
  }
}

// A cache folder left behind by a run as root: the user can neither read nor write it.
TEST_F(WebProcessFontsTest, ACacheFolderTheUserCannotReadLeavesTheVariableAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder: run as a user to try this";
  const std::string_view stacks[] = {kMain};
  Machine machine("");
  const fs::path folder = machine.dir() / "root-owned";
  fs::create_directory(folder);
  std::ofstream(folder / "web.conf") << config_text("fonts.conf", {});
  ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
  const std::string base = machine.config_file().string();
  EXPECT_EQ(in_child([&] {
              ScopedEnv env("FONTCONFIG_FILE", base);
              if (WebProcessFonts::start(folder / "web.conf", stacks)) return 2;
              const char* now = std::getenv("FONTCONFIG_FILE");
              return now && now == base ? 0 : 3;
            }),
            0);
  ::chmod(folder.c_str(), 0700);
}

// FONTCONFIG_FILE of a run that another run of the app started names this file, under any
// spelling: the file must not include itself.
TEST_F(WebProcessFontsTest, AVariableThatNamesTheFileUnderAnotherSpellingIsTheFileItself) {
  Machine machine("");
  const fs::path cache = machine.dir() / "cache";
  const fs::path file = cache / "app" / "web.conf";
  fs::create_directories(cache / "app");
  fs::create_directory_symlink(cache, machine.dir() / "linked-cache");
  struct Case {
    const char* what;
    std::string value;
    std::optional<std::string> home;  // none: HOME as it is
  };
  const Case cases[] = {
      {"a dot folder", (cache / "." / "app" / "web.conf").string(), std::nullopt},
      {"a doubled slash", cache.string() + "//app/web.conf", std::nullopt},
      {"a parent step", (cache / "app" / ".." / "app" / "web.conf").string(), std::nullopt},
      {"a linked folder", (machine.dir() / "linked-cache" / "app" / "web.conf").string(),
       std::nullopt},
      {"the home folder's tilde", "~/cache/app/web.conf", machine.dir().string()},
  };
  const std::string_view stacks[] = {kMain};
  for (bool made_before : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (made_before ? ", the file made before" : ", first run"));
      fs::remove(file);
      if (made_before) std::ofstream(file) << config_text("fonts.conf", {});
      EXPECT_EQ(in_child([&] {
                  std::optional<ScopedEnv> home;
                  if (c.home) home.emplace("HOME", c.home);
                  ScopedEnv env("FONTCONFIG_FILE", c.value);
                  auto fonts = WebProcessFonts::start(file, stacks);
                  if (!fonts) return 2;
                  fonts->finish();
                  if (read(file).find("<include>fonts.conf</include>") == std::string::npos)
                    return 3;
                  return launched_value() == std::nullopt ? 0 : 4;
                }),
                0)
          << read(file);
    }
  }
}

}  // namespace
}  // namespace shell::gtk::web_fonts
