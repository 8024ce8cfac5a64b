#include "backend/shell/gtk/web_fonts_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "backend/shell/gtk/web_fonts_css.hpp"
#include "common/text.hpp"

namespace shell::gtk::web_fonts {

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
      // Generic families get no rule: their lookups are the machine's own choice.
      if (is_generic(family) || is_system_ui(family) || has_rule(family)) continue;
      if (i == 0) {
        if (auto font = resolve(config, families)) {
          Rule rule{family, common::equals_ignoring_case(*font, family)
                                ? std::vector{family}
                                : std::vector{family, *font}};
          // A font's name that XML cannot carry would make fontconfig refuse the whole file.
          if (can_be_written(rule)) out.push_back(std::move(rule));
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

}  // namespace shell::gtk::web_fonts
