// Mounts the application into the page body.
#include <emscripten/val.h>

#include "ui/app/app.hpp"
#include "ui/runtime/dom.hpp"

int main() {
  rt::install_fatal_error_hook();
  // Lives until the page goes: the UI has no teardown.
  static app::App* app = new app::App();
  app->mount(rt::document()["body"]);
  return 0;
}
