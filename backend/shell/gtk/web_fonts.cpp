#include "backend/shell/gtk/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>

#include <cstdlib>
#include <optional>

#include "backend/shell/gtk/web_fonts_file.hpp"
#include "backend/shell/gtk/web_fonts_lookup.hpp"
#include "backend/shell/gtk/web_fonts_xml.hpp"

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

}  // namespace

std::unique_ptr<WebProcessFonts> WebProcessFonts::start(const fs::path& file,
                                                        std::span<const std::string_view> stacks) {
  Found& f = found();
  const char* value = std::getenv(kVariable);
  f.value = value && *value ? std::optional<std::string>(value) : std::nullopt;
  // A value that names this very file, however it is spelt, came from another run of the app:
  // the configuration it stands on is the machine's own. (Included, the file would include
  // itself, and the web process would have no fonts at all.)
  if (f.value && names_file(*f.value, file)) f.value.reset();
  // Without the variable, fontconfig reads its configuration folder's fonts.conf; a name without
  // a folder is looked up there too.
  const std::string base = f.value.value_or("fonts.conf");
  if (!xml_can_carry(base)) return nullptr;
  // A file that cannot be read is left as it is, and the web view looks its fonts up itself; one
  // that is missing, or that fontconfig would refuse, is made anew without rules.
  if (!make_loadable(file, base)) return nullptr;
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
  write_if_changed(file_, text);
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
