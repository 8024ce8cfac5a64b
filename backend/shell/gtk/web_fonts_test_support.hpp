// What the web fonts' tests share: the UI's stacks, a fontconfig machine of their own, and a
// child process for what fontconfig keeps for the life of a process.
#pragma once

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"
#include "backend/shell/gtk/web_fonts.hpp"

namespace shell::gtk::web_fonts::testing {

using files::testing::ScopedEnv;

// The UI's two stacks, as its style sheets write them.
inline constexpr std::string_view kMain =
    "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto', 'Oxygen', 'Ubuntu', 'Cantarell', "
    "sans-serif";
inline constexpr std::string_view kRoot = "Inter, Avenir, Helvetica, Arial, sans-serif";

inline const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

inline std::string read(const std::filesystem::path& file) {
  return files::read_file(file).value_or("");
}

// DejaVu Serif with the family name "DejaVu\x01Serif", as a font in the user's fonts folder may
// have: the name table's strings (ASCII and UTF-16BE) patched in place, at the same length.
inline void copy_control_named(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto bytes = files::read_file(from);
  if (!bytes) throw std::runtime_error(bytes.error().text());
  std::string font = std::move(*bytes);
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

// A fontconfig configuration of its own, independent of the machine's: DejaVu Sans and DejaVu
// Serif only (copied into a folder of the test, so they are scanned afresh and `rules` of the
// "scan" kind can rename them), a generic sans-serif that prefers DejaVu Sans, and `rules`.
class Machine {
 public:
  explicit Machine(const std::string& rules, Serif serif = Serif::plain) {
    namespace fs = std::filesystem;
    fs::create_directory(dir() / "fonts");
    fs::copy_file(kDejaVu / "DejaVuSans.ttf", dir() / "fonts" / "DejaVuSans.ttf");
    if (serif == Serif::plain)
      fs::copy_file(kDejaVu / "DejaVuSerif.ttf", dir() / "fonts" / "DejaVuSerif.ttf");
    else
      copy_control_named(kDejaVu / "DejaVuSerif.ttf", dir() / "fonts" / "DejaVuSerif.ttf");
    config_file_ = dir() / "fonts.conf";
    std::ofstream(config_file_) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>"
                                << (dir() / "fonts").string() << "</dir>\n<cachedir>"
                                << (dir() / "cache").string() << "</cachedir>\n"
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
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static FcConfig* load(const std::filesystem::path& file) {
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
      FcConfigDestroy(config);
      return nullptr;
    }
    return config;
  }

  FcConfig* config() const { return config_; }
  const std::filesystem::path& config_file() const { return config_file_; }
  const std::filesystem::path& dir() const { return scratch_.path(); }

 private:
  files::testing::ScratchDir scratch_{"mirevel-fonts"};
  std::filesystem::path config_file_;
  FcConfig* config_ = nullptr;
};

// A rule that gives the font of one family another family name, as if that font were installed.
inline std::string installed_as(std::string_view font, std::string_view family) {
  return "<match target=\"scan\"><test name=\"family\"><string>" + std::string(font) +
         "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" +
         std::string(family) + "</string></edit></match>";
}

inline std::string alias(std::string_view binding, std::string_view family, std::string_view font) {
  return "<alias binding=\"" + std::string(binding) + "\"><family>" + std::string(family) +
         "</family><accept><family>" + std::string(font) + "</family></accept></alias>";
}

// The tests that need the fonts of a Machine.
class WebFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVu / "DejaVuSans.ttf") ||
        !std::filesystem::exists(kDejaVu / "DejaVuSerif.ttf"))
      GTEST_SKIP() << "DejaVu Sans and Serif (fonts-dejavu-core) are not installed";
  }
};

// The tests of WebProcessFonts, which start the app's part in a child process.
using WebProcessFontsTest = WebFonts;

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
inline std::optional<std::string> launched_value() {
  GAppLaunchContext* launch = g_app_launch_context_new();
  restore_for_launch(launch);
  gchar** env = g_app_launch_context_get_environment(launch);
  const gchar* given = g_environ_getenv(env, "FONTCONFIG_FILE");
  std::optional<std::string> out = given ? std::optional<std::string>(given) : std::nullopt;
  g_strfreev(env);
  g_object_unref(launch);
  return out;
}

}  // namespace shell::gtk::web_fonts::testing
