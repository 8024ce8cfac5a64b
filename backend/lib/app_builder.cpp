/*
 * Puts together the shell builder: four plug-ins, then the set-up hook, then the registry's
 * command handler. No application is built or run here; the caller does that with the builder it
 * receives.
 */
#include "backend/lib/app_builder.hpp"

#include <memory>

#include "backend/lib/registry.hpp"
#include "backend/lib/setup.hpp"
#include "backend/shell/dialog.hpp"
#include "backend/shell/fs_plugin.hpp"
#include "backend/shell/kv_store.hpp"
#include "backend/shell/opener.hpp"

namespace lib {

shell::Builder app_builder() {
  shell::Builder builder;
  builder.plugin(std::make_unique<shell::OpenerPlugin>())
      .plugin(std::make_unique<shell::FsPlugin>())
      .plugin(std::make_unique<shell::DialogPlugin>())
      .plugin(std::make_unique<shell::KvStorePlugin>())
      .setup(setup_app)
      .invoke_handler(command_handler());
  return builder;
}

}  // namespace lib
