#include "backend/shell/gtk/web_fonts.hpp"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "backend/files/test_support.hpp"
#include "backend/shell/gtk/web_fonts_css.hpp"
#include "backend/shell/gtk/web_fonts_lookup.hpp"
#include "backend/shell/gtk/web_fonts_xml.hpp"

namespace shell::gtk::web_fonts {
namespace {

namespace fs = std::filesystem;
using files::testing::ScopedEnv;

// The UI's two stacks, as its style sheets write them.
constexpr std::string_view kMain =
    "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto', 'Oxygen', 'Ubuntu', 'Cantarell', "
    "sans-serif";
constexpr std::string_view kRoot = "Inter, Avenir, Helvetica, Arial, sans-serif";

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

fs::path temp_dir() {
  std::string templ = (fs::temp_directory_path() / "mirevel-fonts-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fontconfig configuration of its own, independent of the machine's: DejaVu Sans and DejaVu
// Serif only (copied into a folder of the test, so they are scanned afresh and `rules` of the
// "scan" kind can rename them), a generic sans-serif that prefers DejaVu Sans, and `rules`.
// DejaVu Serif with the family name "DejaVu\x01Serif", as a font in the user's fonts folder may
// have: the name table's strings (ASCII and UTF-16BE) patched in place, at the same length.
void copy_control_named(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto patch = [&](std::string_view name, std::string_view named) {
    int n = 0;
    for (std::size_t at = font.find(name); at != std::string::npos; at = font.find(name, at + 1)) {
      font.replace(at, name.size(), named);
      ++n;
    }
    return n;
  };
  using namespace std::string_view_literals;
  const int patched =
      patch("DejaVu Serif"sv, "DejaVu\x01Serif"sv) +
      patch("\0D\0e\0j\0a\0V\0u\0 \0S\0e\0r\0i\0f"sv, "\0D\0e\0j\0a\0V\0u\0\x01\0S\0e\0r\0i\0f"sv);
  if (patched == 0) throw std::runtime_error("no family name to patch in " + from.string());
  std::ofstream(to, std::ios::binary) << font;
}

enum class Serif { plain, control_named };

class Machine {
 public:
  explicit Machine(const std::string& rules, Serif serif = Serif::plain) : dir_(temp_dir()) {
    fs::create_directory(dir_ / "fonts");
    fs::copy_file(kDejaVu / "DejaVuSans.ttf", dir_ / "fonts" / "DejaVuSans.ttf");
    if (serif == Serif::plain)
      fs::copy_file(kDejaVu / "DejaVuSerif.ttf", dir_ / "fonts" / "DejaVuSerif.ttf");
    else
      copy_control_named(kDejaVu / "DejaVuSerif.ttf", dir_ / "fonts" / "DejaVuSerif.ttf");
    config_file_ = dir_ / "fonts.conf";
    std::ofstream(config_file_) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>"
                                << (dir_ / "fonts").string() << "</dir>\n<cachedir>"
                                << (dir_ / "cache").string() << "</cachedir>\n"
                                << "<alias><family>sans-serif</family>"
                                   "<prefer><family>DejaVu Sans</family></prefer></alias>\n"
                                // As the machine's rules do: a family without a generic one
                                // gets sans-serif and its weak fallbacks after it.
                                << "<match target=\"pattern\"><test qual=\"all\" name=\"family\" "
                                   "compare=\"not_eq\"><string>sans-serif</string></test>"
                                   "<edit name=\"family\" mode=\"append_last\"><string>sans-serif"
                                   "</string></edit></match>\n"
                                << rules << "\n</fontconfig>\n";
    config_ = load(config_file_);
  }
  ~Machine() {
    if (config_) FcConfigDestroy(config_);
    fs::remove_all(dir_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static FcConfig* load(const fs::path& file) {
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
      FcConfigDestroy(config);
      return nullptr;
    }
    return config;
  }

  FcConfig* config() const { return config_; }
  const fs::path& config_file() const { return config_file_; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  fs::path config_file_;
  FcConfig* config_ = nullptr;
};

// A rule that gives the font of one family another family name, as if that font were installed.
std::string installed_as(std::string_view font, std::string_view family) {
  return "<match target=\"scan\"><test name=\"family\"><string>" + std::string(font) +
         "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" +
         std::string(family) + "</string></edit></match>";
}

std::string alias(std::string_view binding, std::string_view family, std::string_view font) {
  return "<alias binding=\"" + std::string(binding) + "\"><family>" + std::string(family) +
         "</family><accept><family>" + std::string(font) + "</family></accept></alias>";
}

// The families a lookup of `family` has once the rules have run, for the program `prgname`.
std::vector<std::string> families_looked_up(FcConfig* config, const char* family,
                                            const char* prgname) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(p, FC_PRGNAME, reinterpret_cast<const FcChar8*>(prgname));
  FcConfigSubstitute(config, p, FcMatchPattern);
  std::vector<std::string> out;
  FcChar8* name;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    out.emplace_back(reinterpret_cast<const char*>(name));
  FcPatternDestroy(p);
  return out;
}

class WebFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDejaVu / "DejaVuSans.ttf") || !fs::exists(kDejaVu / "DejaVuSerif.ttf"))
      GTEST_SKIP() << "DejaVu Sans and Serif (fonts-dejavu-core) are not installed";
  }
};

TEST(FamiliesOf, ReadsACssFontFamilyValue) {
  using V = std::vector<std::string>;
  EXPECT_EQ(families_of(kMain), (V{"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto",
                                   "Oxygen", "Ubuntu", "Cantarell", "sans-serif"}));
  EXPECT_EQ(families_of(kRoot), (V{"Inter", "Avenir", "Helvetica", "Arial", "sans-serif"}));
  EXPECT_EQ(families_of("\"Noto  Sans\" , Open   Sans,serif"),
            (V{"Noto  Sans", "Open Sans", "serif"}));
  EXPECT_EQ(families_of(" , ,"), V{});
  EXPECT_EQ(families_of("'unclosed"), V{"unclosed"});
}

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
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* font = FcFontMatch(web, p, &result);
  ASSERT_NE(font, nullptr);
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

// The process-wide part: the environment the web process starts with, and the programs that the
// app launches. Each case runs in a child process of its own, since fontconfig keeps its
// configuration for the life of a process.
template <class F>
int in_child(F body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// FONTCONFIG_FILE in what a launched program gets, or none.
std::optional<std::string> launched_value() {
  GAppLaunchContext* launch = g_app_launch_context_new();
  restore_for_launch(launch);
  gchar** env = g_app_launch_context_get_environment(launch);
  const gchar* given = g_environ_getenv(env, "FONTCONFIG_FILE");
  std::optional<std::string> out = given ? std::optional<std::string>(given) : std::nullopt;
  g_strfreev(env);
  g_object_unref(launch);
  return out;
}

using WebProcessFontsTest = WebFonts;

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
    std::optional<std::string> home;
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
                  ScopedEnv home("HOME", c.home ? c.home : std::getenv("HOME"));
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
