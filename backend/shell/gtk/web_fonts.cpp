#include "backend/shell/gtk/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"

namespace shell::gtk::web_fonts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVariable = "FONTCONFIG_FILE";

// FONTCONFIG_FILE as the app found it, for the programs it launches; written only before any
// other thread runs.
struct Found {
  bool changed = false;
  std::optional<std::string> value;
};
Found& found() {
  static Found f;
  return f;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool one_of(std::string_view family, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (same_name(family, n)) return true;
  return false;
}

// CSS's generic families: the web view hands these names to fontconfig as they are. They get no
// rule: their lookups are the machine's own choice.
bool is_generic(std::string_view family) {
  return one_of(family, {"serif", "sans-serif", "monospace", "cursive", "fantasy", "math"});
}

// Families that the web view resolves without fontconfig (the desktop's own font).
bool is_system_ui(std::string_view family) {
  return one_of(family, {"system-ui", "ui-sans-serif", "-webkit-system-font", "-webkit-system-ui",
                         "system-font"});
}

void append_xml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> families_of(std::string_view css) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < css.size()) {
    while (i < css.size() && is_blank(css[i])) ++i;
    std::string family;
    if (i < css.size() && (css[i] == '\'' || css[i] == '"')) {
      const char quote = css[i++];
      while (i < css.size() && css[i] != quote) family += css[i++];
      while (i < css.size() && css[i] != ',') ++i;
    } else {
      // Unquoted words name one family, joined by single spaces.
      bool blank = false;
      for (; i < css.size() && css[i] != ','; ++i) {
        if (is_blank(css[i])) {
          blank = true;
        } else {
          if (blank && !family.empty()) family += ' ';
          blank = false;
          family += css[i];
        }
      }
    }
    if (i < css.size()) ++i;  // the comma
    if (!family.empty()) out.push_back(std::move(family));
  }
  return out;
}

std::string config_text(std::string_view base, std::span<const Rule> rules) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Made by mirevel-app at its start, for its own web process: the configuration the app\n"
      "     runs with, then the lookups of its UI's font stacks cut short. -->\n"
      "<fontconfig>\n"
      "  <include>";
  append_xml(out, base);
  out += "</include>\n";
  for (const Rule& rule : rules) {
    out +=
        "  <match target=\"pattern\">\n"
        "    <test name=\"prgname\"><string>WebKitWebProcess</string></test>\n"
        "    <test qual=\"first\" name=\"family\"><string>";
    append_xml(out, rule.family);
    out +=
        "</string></test>\n"
        "    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\">\n";
    for (const std::string& family : rule.families) {
      out += "      <string>";
      append_xml(out, family);
      out += "</string>\n";
    }
    out +=
        "    </edit>\n"
        "  </match>\n";
  }
  out += "</fontconfig>\n";
  return out;
}

namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

std::vector<std::string> strings_of(FcPattern* pattern, const char* object, int limit) {
  std::vector<std::string> out;
  FcChar8* value = nullptr;
  for (int i = 0; i < limit; ++i) {
    const FcResult r = FcPatternGetString(pattern, object, i, &value);
    if (r == FcResultNoId) break;
    if (r == FcResultMatch && value) out.emplace_back(reinterpret_cast<const char*>(value));
  }
  return out;
}

// The web view's lookup of one family (its font manager's, for a regular upright face): the
// family's pattern once the machine's rules have run, and its strong families: those up to the
// last strong one, since the weak ones after it are the machine's fallback list.
class Lookup {
 public:
  Lookup(FcConfig* config, const std::string& family) : config_(config), pattern_(FcPatternCreate(), FcPatternDestroy) {
    FcPattern* p = pattern_.get();
    if (!p || !FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) ||
        !FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR) ||
        !FcPatternAddInteger(p, FC_WIDTH, FC_WIDTH_NORMAL) ||
        !FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN) ||
        !FcConfigSubstitute(config, p, FcMatchPattern)) {
      pattern_.reset();
      return;
    }
    FcDefaultSubstitute(p);
    FcValue value;
    FcValueBinding binding;
    int last_strong = -1;
    for (int i = 0; FcPatternGetWithBinding(p, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i)
      if (binding != FcValueBindingWeak) last_strong = i;
    strong_ = strings_of(p, FC_FAMILY, last_strong + 1);
  }

  // The strong families: the family asked for and its strong aliases.
  const std::vector<std::string>& strong() const { return strong_; }

  // The family of the font the lookup gives, if the web view takes it: a readable font one of
  // whose names (the first 16) is one of the strong families (the first 16).
  std::optional<std::string> taken() const {
    if (!pattern_) return std::nullopt;
    FcResult result = FcResultNoMatch;
    Pattern font(FcFontMatch(config_, pattern_.get(), &result), FcPatternDestroy);
    if (!font) return std::nullopt;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch || !file ||
        ::access(reinterpret_cast<const char*>(file), R_OK) != 0)
      return std::nullopt;
    const std::vector<std::string> names = strings_of(font.get(), FC_FAMILY, 16);
    const std::size_t wanted = std::min<std::size_t>(strong_.size(), 16);
    for (std::size_t i = 0; i < wanted; ++i)
      for (const std::string& name : names)
        if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(strong_[i].c_str()),
                               reinterpret_cast<const FcChar8*>(name.c_str())) == 0)
          return names.front();
    return std::nullopt;
  }

 private:
  FcConfig* config_;
  Pattern pattern_;
  std::vector<std::string> strong_;
};

// Whether no font of the machine has `family` as one of its names.
bool no_font_named(FcConfig* config, const std::string& family) {
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern ||
      !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())))
    return false;
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, nullptr), FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(config, pattern.get(), objects.get()), FcFontSetDestroy);
  return fonts && fonts->nfont == 0;
}

}  // namespace

std::optional<std::string> resolve(FcConfig* config, std::span<const std::string> families) {
  for (const std::string& family : families) {
    if (is_system_ui(family)) return std::nullopt;
    if (auto font = Lookup(config, family).taken()) return font;
  }
  return std::nullopt;
}

std::vector<Rule> rules(FcConfig* config, std::span<const std::string_view> stacks) {
  std::vector<Rule> out;
  auto has_rule = [&](const std::string& family) {
    for (const Rule& r : out)
      if (same_name(r.family, family)) return true;
    return false;
  };
  for (std::string_view stack : stacks) {
    const std::vector<std::string> families = families_of(stack);
    for (std::size_t i = 0; i < families.size(); ++i) {
      const std::string& family = families[i];
      if (is_generic(family) || is_system_ui(family) || has_rule(family)) continue;
      if (i == 0) {
        if (auto font = resolve(config, families)) {
          out.push_back({family, same_name(*font, family) ? std::vector{family}
                                                          : std::vector{family, *font}});
          continue;
        }
      }
      // Refused however it is looked up: no strong alias and no font of that name.
      const Lookup lookup(config, family);
      if (lookup.strong().size() == 1 && same_name(lookup.strong().front(), family) &&
          no_font_named(config, family))
        out.push_back({family, {family}});
    }
  }
  return out;
}

std::optional<fs::path> default_file() {
  auto dir = files::cache_dir(files::kAppIdentifier);
  if (!dir) return std::nullopt;
  return *dir / "web-process-fonts.conf";
}

std::unique_ptr<WebProcessFonts> WebProcessFonts::start(const fs::path& file,
                                                        std::span<const std::string_view> stacks) {
  Found& f = found();
  const char* value = std::getenv(kVariable);
  f.value = value && *value ? std::optional<std::string>(value) : std::nullopt;
  // A value that names this very file came from another run of the app: the configuration it
  // stands on is the machine's own.
  if (f.value && fs::path(*f.value) == file) f.value.reset();
  // Without the variable, fontconfig reads its configuration folder's fonts.conf; a name without
  // a folder is looked up there too.
  const std::string base = f.value.value_or("fonts.conf");
  if (!fs::exists(file)) {
    if (!files::make_private_dir(file.parent_path())) return nullptr;
    if (!files::replace_atomically(file, config_text(base, {}))) return nullptr;
  }
  if (::setenv(kVariable, file.c_str(), 1) != 0) return nullptr;
  f.changed = true;
  std::unique_ptr<WebProcessFonts> fonts(new WebProcessFonts());
  std::vector<std::string> owned(stacks.begin(), stacks.end());
  fonts->maker_ = std::thread([file, base, owned = std::move(owned)] {
    // The app's own configuration, from the file as it was: its rules are for the web process
    // only, so the lookups here are the machine's.
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return;
    std::vector<std::string_view> views(owned.begin(), owned.end());
    const std::string text = config_text(base, rules(config, views));
    if (read_file(file) != text) (void)files::replace_atomically(file, text);
  });
  return fonts;
}

void WebProcessFonts::finish() {
  if (maker_.joinable()) maker_.join();
}

WebProcessFonts::~WebProcessFonts() { finish(); }

void restore_for_launch(GAppLaunchContext* context) {
  const Found& f = found();
  if (!f.changed || !context) return;
  if (f.value) {
    g_app_launch_context_setenv(context, kVariable, f.value->c_str());
  } else {
    g_app_launch_context_unsetenv(context, kVariable);
  }
}

}  // namespace shell::gtk::web_fonts
