/*
 * Starts the desktop application by handing control to the library's run function.
 */
#include "backend/lib/desktop/run.hpp"

int main() {
  lib::run();
}
