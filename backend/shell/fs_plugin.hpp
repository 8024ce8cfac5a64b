#pragma once
// The file-system plug-in. The back end calls none of its operations and the page is granted
// none, so it exposes no command; it is registered to keep the plug-in order of the app.

#include "backend/shell/plugin.hpp"

namespace shell {

class FsPlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
};

}  // namespace shell
