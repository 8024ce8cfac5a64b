// How a reading-list entry's rating is written.
#pragma once

#include <string>

namespace app {

// The shortest decimal form that reads back as the same 32-bit value, in positional notation
// without a decimal point for whole numbers: 4.5 gives "4.5", 4 gives "4", 0.1f gives "0.1",
// a million "1000000", 0.00001f "0.00001".
std::string rating_text(float rating);

}  // namespace app
