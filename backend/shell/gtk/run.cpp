#include "backend/shell/gtk/run.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/shell/gtk/platform.hpp"
#include "backend/shell/gtk/web_fonts.hpp"
#include "backend/shell/gtk/web_fonts_file.hpp"
#include "font_stacks.hpp"  // generated from the UI's style sheets

namespace shell::gtk {

void run(Builder builder, Context context) {
  // Before GTK starts its threads: this sets the environment that the web process starts with.
  if (auto file = web_fonts::default_file())
    web_process_fonts() = web_fonts::WebProcessFonts::start(*file, kUiFontStacks);
  // gtk_init would end the process with only "cannot open display"; say what is needed.
  const bool display = gtk_init_check(nullptr, nullptr);
  // Only now, as gtk_init changes the environment (GDK takes DESKTOP_STARTUP_ID out of it) and
  // fontconfig reads it as it starts: the two must not run side by side.
  if (auto& fonts = web_process_fonts(); fonts && display) fonts->make_rules();
  if (!display) {
    std::string tried;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
      if (const char* value = std::getenv(name); value && *value)
        tried += (tried.empty() ? "cannot open " : " or ") + std::string(name) + "=" + value;
    if (tried.empty()) tried = "DISPLAY and WAYLAND_DISPLAY are not set";
    std::fprintf(stderr,
                 "mirevel-app needs a graphical display: %s (start it in a desktop session or "
                 "under Xvfb)\n",
                 tried.c_str());
    std::_Exit(1);
  }
  // Lives to the end of the process: the loop's callbacks refer to it until _Exit.
  static GtkPlatform* platform = new GtkPlatform();
  auto built = std::move(builder).build(std::move(context), *platform);
  if (!built) fatal("error while running application: " + built.error());
  App* app = built->release();
  platform->start(*app);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        platform->on_ready();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_main();
  // The loop has ended because the last window closed: write what is pending, then leave
  // without running static destructors under workers that may still be busy.
  app->shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace shell::gtk
