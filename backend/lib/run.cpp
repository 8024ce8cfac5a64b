#include "backend/lib/run.hpp"

namespace lib {

int run() { return 0; }

}  // namespace lib
