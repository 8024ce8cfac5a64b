#include "backend/shell/gtk/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backend/files/test_support.hpp"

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
class Machine {
 public:
  explicit Machine(const std::string& rules) : dir_(temp_dir()) {
    fs::create_directory(dir_ / "fonts");
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
      fs::copy_file(kDejaVu / name, dir_ / "fonts" / name);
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
  EXPECT_EQ(families_of("\"Noto  Sans\" , Open   Sans,serif"), (V{"Noto  Sans", "Open Sans", "serif"}));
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
  std::ofstream(file) << config_text(machine.config_file().string(), rules(machine.config(), stacks));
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
  const Rule want[] = {
      {"-apple-system", {"-apple-system", "Cantarell"}}, {"BlinkMacSystemFont", {"BlinkMacSystemFont"}},
      {"Segoe UI", {"Segoe UI"}}, {"Roboto", {"Roboto"}}, {"Oxygen", {"Oxygen"}}, {"Ubuntu", {"Ubuntu"}}};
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

}  // namespace
}  // namespace shell::gtk::web_fonts
