#include "backend/shell/gtk/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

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

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool one_of(std::string_view family, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (common::equals_ignoring_case(family, n)) return true;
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
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

// Whether XML 1.0 can carry `text` in an element's content: valid UTF-8 without the characters
// it has no place for (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF),
// not even as character references. A font's family name may hold any of them.
bool xml_can_carry(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!common::next_code_point(text, i, c)) return false;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
      return false;
  }
  return true;
}

bool rule_can_be_written(const Rule& rule) {
  return xml_can_carry(rule.family) && std::ranges::all_of(rule.families, xml_can_carry);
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
  Lookup(FcConfig* config, const std::string& family)
      : config_(config), pattern_(FcPatternCreate(), FcPatternDestroy) {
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
    for (int i = 0; FcPatternGetWithBinding(p, FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i)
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
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY,
                                      reinterpret_cast<const FcChar8*>(family.c_str())))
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
      if (common::equals_ignoring_case(r.family, family)) return true;
    return false;
  };
  for (std::string_view stack : stacks) {
    const std::vector<std::string> families = families_of(stack);
    for (std::size_t i = 0; i < families.size(); ++i) {
      const std::string& family = families[i];
      if (is_generic(family) || is_system_ui(family) || has_rule(family)) continue;
      if (i == 0) {
        if (auto font = resolve(config, families)) {
          Rule rule{family, common::equals_ignoring_case(*font, family)
                                ? std::vector{family}
                                : std::vector{family, *font}};
          // A font's name that XML cannot carry would make fontconfig refuse the whole file.
          if (rule_can_be_written(rule)) out.push_back(std::move(rule));
          continue;
        }
      }
      // Refused however it is looked up: no strong alias and no font of that name.
      const Lookup lookup(config, family);
      if (lookup.strong().size() == 1 &&
          common::equals_ignoring_case(lookup.strong().front(), family) && xml_can_carry(family) &&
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

namespace {

// Whether fontconfig loads `text`, a file that config_text made for `base`. Its include of the
// base configuration is left out of the check: that is the machine's own, which the app and its
// web process load whatever this file says (so the check reads no other file, and says nothing
// about the machine's configuration on standard error). Text that XML cannot carry, from an
// earlier version of this file, fails before fontconfig sees it.
bool loads(std::string_view text, std::string_view base) {
  const std::string head = config_text(base, {});
  const std::string_view tail = "</fontconfig>\n";
  const std::string_view prefix = std::string_view(head).substr(0, head.size() - tail.size());
  if (!text.starts_with(prefix) || !xml_can_carry(text)) return false;
  std::string own(text);
  const std::size_t include = own.find("  <include>");
  own.erase(include, own.find('\n', include) + 1 - include);
  FcConfig* config = FcConfigCreate();
  if (!config) return false;
  const FcBool ok = FcConfigParseAndLoadFromMemory(
      config, reinterpret_cast<const FcChar8*>(own.c_str()), FcFalse);
  FcConfigDestroy(config);
  return ok == FcTrue;
}

// The file's text, none when it is not there, or the failure of reading it.
common::Expected<std::optional<std::string>, files::Failure> read_text(const fs::path& file) {
  // Far above any configuration this file could hold.
  auto text = files::read_file(file, std::uint64_t{1} << 24);
  if (!text) {
    if (text.error().error == ENOENT) return std::optional<std::string>();
    return common::unexpected(text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

// Whether `a` and `b` name one file: the same file once both exist (links and other spellings of
// a folder included), else the same path once the folders that exist are resolved.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// The file that FONTCONFIG_FILE names, as fontconfig reads it: an absolute path, or one under the
// home folder ("~/..."); none for a name that it looks up in its configuration folder.
std::optional<fs::path> named_file(const std::string& value) {
  if (!value.starts_with('/') && !value.starts_with("~/")) return std::nullopt;
  return files::expand_home(value);
}

}  // namespace

std::unique_ptr<WebProcessFonts> WebProcessFonts::start(const fs::path& file,
                                                        std::span<const std::string_view> stacks) {
  Found& f = found();
  const char* value = std::getenv(kVariable);
  f.value = value && *value ? std::optional<std::string>(value) : std::nullopt;
  // A value that names this very file, however it is spelt, came from another run of the app:
  // the configuration it stands on is the machine's own. (Included, the file would include
  // itself, and the web process would have no fonts at all.)
  if (f.value)
    if (auto named = named_file(*f.value); named && same_file(*named, file)) f.value.reset();
  // Without the variable, fontconfig reads its configuration folder's fonts.conf; a name without
  // a folder is looked up there too.
  const std::string base = f.value.value_or("fonts.conf");
  if (!xml_can_carry(base)) return nullptr;
  // A file that cannot be read is left as it is, and the web view looks its fonts up itself; one
  // that is missing, or that fontconfig would refuse, is made anew without rules.
  auto text = read_text(file);
  if (!text) return nullptr;
  if (!*text || !loads(**text, base)) {
    if (!files::make_private_dir(file.parent_path())) return nullptr;
    if (!files::replace_atomically(file, config_text(base, {}))) return nullptr;
  }
  if (::setenv(kVariable, file.c_str(), 1) != 0) return nullptr;
  f.changed = true;
  std::unique_ptr<WebProcessFonts> fonts(new WebProcessFonts());
  fonts->file_ = file;
  fonts->base_ = base;
  fonts->stacks_.assign(stacks.begin(), stacks.end());
  return fonts;
}

void WebProcessFonts::write_rules() const {
  // The app's own configuration, from the file as it was: its rules are for the web process
  // only, so the lookups here are the machine's.
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return;
  const std::vector<std::string_view> views(stacks_.begin(), stacks_.end());
  const std::string text = config_text(base_, rules(config, views));
  // Otherwise the file keeps what it has, which start() found or made loadable.
  if (!loads(text, base_)) return;
  auto now = read_text(file_);
  if (now && *now && **now == text) return;
  (void)files::replace_atomically(file_, text);
}

void WebProcessFonts::make_rules() {
  if (made_) return;
  made_ = true;
  try {
    maker_ = std::thread([this] {
      try {
        write_rules();
      } catch (...) {
        // Out of memory: the file keeps what it has.
      }
    });
  } catch (...) {
    made_ = false;  // no thread: finish() makes them
  }
}

void WebProcessFonts::finish() {
  if (maker_.joinable()) {
    maker_.join();
    return;
  }
  if (made_) return;
  made_ = true;
  try {
    write_rules();
  } catch (...) {
  }
}

WebProcessFonts::~WebProcessFonts() {
  if (maker_.joinable()) maker_.join();
}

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
