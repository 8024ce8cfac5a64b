#pragma once

namespace lib {

// The application's run function: builds the shell, enters the loop and never returns normally.
int run();

}  // namespace lib
