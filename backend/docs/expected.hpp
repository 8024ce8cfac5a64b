#pragma once

// The archive reader's spelling of common::Expected, kept until that reader uses it directly.

#include "common/expected.hpp"

namespace docs {
template <class T, class E>
using expected = common::Expected<T, E>;
using common::unexpected;
}  // namespace docs
