// Mounts the application into the page body.
#include <emscripten/val.h>

#include <string>

int main() {
  using emscripten::val;
  val document = val::global("document");
  val root = document.call<val>("createElement", std::string("div"));
  root.set("className", std::string("app"));
  document["body"].call<void>("appendChild", root);
  return 0;
}
