#include "backend/lib/desktop/run.hpp"

#include <stdexcept>

#include "backend/context/assets.hpp"
#include "backend/lib/app_builder.hpp"
#include "backend/lib/app_context.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/context_thread.hpp"
#include "backend/shell/gtk/run.hpp"

namespace lib {

void run() {
  shell::Builder builder = app_builder();
  // The application context lives as long as the process; the shell keeps views into it.
  static const context::Context* app_context = shell::build_on_context_thread([] {
    auto built = run::inner();
    if (!built) throw std::runtime_error(built.error());
    return new context::Context(std::move(*built));
  });
  shell::Context context = to_shell_context(*app_context);
  // The window's run ends the process with _Exit, without static destructors, so the decoding
  // thread never outlives the cache it fills.
  context::decode_embedded_assets_ahead();
  shell::gtk::run(std::move(builder), std::move(context));
}

}  // namespace lib
