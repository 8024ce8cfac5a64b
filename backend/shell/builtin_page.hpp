#pragma once
// A one-page asset source that shows the app is alive and makes one round trip through the
// command bridge. Stands in until the embedded asset table is wired in.

#include "backend/shell/app.hpp"

namespace shell {

AssetSource builtin_assets();

}  // namespace shell
