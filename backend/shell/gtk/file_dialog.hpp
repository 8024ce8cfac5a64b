#pragma once
// The open-file dialog of the desktop (GtkFileChooserNative).

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "backend/shell/dialog.hpp"

namespace shell::gtk {

// Shows the dialog over `parent` (none: on its own) and runs a nested main loop until it
// closes. The chosen file, or nothing when it was cancelled. Each filter's extensions match in
// any letter case.
std::optional<std::filesystem::path> run_open_dialog(GtkWindow* parent,
                                                     const OpenFileOptions& options);

}  // namespace shell::gtk
