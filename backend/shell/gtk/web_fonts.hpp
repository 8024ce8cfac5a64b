#pragma once
// The fonts of the web view. The UI's style sheets begin their font stacks with families of other
// systems (-apple-system, BlinkMacSystemFont, 'Segoe UI', Inter, ...) that a Linux machine
// seldom has. The web process looks up every family of a stack, for every size and weight in
// use, until one is installed; each lookup gets the hundred weak fallback families that the
// machine's fontconfig rules append, and the web view walks all of them to find where the strong
// ones end, only to refuse the fallbacks: that walk was about half of the catalogue's first
// layout. So at start the app looks the stacks up once, here, as the web view would, and hands
// its own web process (and no other program) a fontconfig file that includes the configuration
// the app runs with and then cuts those lookups short:
//  - a lookup of a stack's first family ends at the font that the whole stack resolves to on
//    this machine (Cantarell where it is installed, DejaVu Sans where none of the stack's
//    families is), so the families after it are not looked up for the UI's text;
//  - a lookup of a family of the stacks that no font has, nor any strong alias, keeps just that
//    family, which the web view refuses as it always did, without the walk.
// The UI's text is drawn in the fonts it was drawn in before. A document whose own stack begins
// with the first family of one of the UI's stacks gets, for that family, the font the UI's stack
// resolves to.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct _FcConfig FcConfig;
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace shell::gtk::web_fonts {

// The families of a CSS font-family value, in order: "'Segoe UI', Roboto" gives "Segoe UI" and
// "Roboto". Quotes are removed, blanks around each family trimmed.
std::vector<std::string> families_of(std::string_view css_value);

// The family of the font that the web view draws a stack's text in, with `config`: the first of
// the families whose lookup gives a font of that family or of one of its strong aliases (a
// generic family's lookup takes its preferred fonts as well). None when no family of the stack
// gives a font, or the stack reaches a family that the web view resolves without fontconfig
// (system-ui).
std::optional<std::string> resolve(FcConfig* config, std::span<const std::string> families);

// In the web process, a lookup whose first family is `family` gets `families` instead.
struct Rule {
  std::string family;
  std::vector<std::string> families;
  bool operator==(const Rule&) const = default;
};

// The rules for the UI's stacks (their CSS font-family values) on the machine of `config`. A rule
// that needs a name that XML cannot carry (a font's family name may hold control characters) is
// left out: fontconfig would refuse the whole file.
std::vector<Rule> rules(FcConfig* config, std::span<const std::string_view> stacks);

// The fontconfig file of the web process: it includes `base`, the configuration the app runs
// with (a path, or a name that fontconfig looks up in its configuration folder), then applies
// `rules` in the web process only.
std::string config_text(std::string_view base, std::span<const Rule> rules);

// The file's place: the app's folder in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache). None when no home folder is known.
std::optional<std::filesystem::path> default_file();

// The file for this run of the app.
class WebProcessFonts {
 public:
  // Before gtk_init, while no other thread reads or changes the environment: makes sure `file`
  // holds a configuration that fontconfig loads (the one without rules, when it is missing or
  // fontconfig would refuse it) and points FONTCONFIG_FILE at it. The app and its web process
  // then read that file; the app's own lookups are as the configuration it found says. None,
  // and the environment left alone, when the file cannot be read or made: the web view then
  // looks its fonts up the long way, and draws the same.
  static std::unique_ptr<WebProcessFonts> start(const std::filesystem::path& file,
                                                std::span<const std::string_view> stacks);
  // Once nothing changes the environment any more (after gtk_init, which does): makes the rules
  // for the stacks on a thread of its own, since fontconfig reads the environment as it starts.
  // The file is written again when they have changed and fontconfig loads the new text.
  void make_rules();
  // Waits for the rules (makes them here if make_rules could not): before the first web view
  // starts its web process.
  void finish();
  ~WebProcessFonts();

 private:
  WebProcessFonts() = default;
  void write_rules() const;

  std::filesystem::path file_;
  std::string base_;
  std::vector<std::string> stacks_;
  bool made_ = false;
  std::thread maker_;
};

// Programs that the app launches (a link's browser) get FONTCONFIG_FILE back as the app found
// it: the file is for the app's own web process.
void restore_for_launch(GAppLaunchContext* context);

}  // namespace shell::gtk::web_fonts
