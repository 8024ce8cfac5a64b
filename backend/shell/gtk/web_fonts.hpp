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
//
// One idea a file: the stacks as CSS writes them (web_fonts_css.*), the file's XML
// (web_fonts_xml.*), the lookups with the machine's fontconfig (web_fonts_lookup.*), the file on
// disk (web_fonts_file.*), and here the environment of the web process with the thread that
// makes the rules.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace shell::gtk::web_fonts {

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
