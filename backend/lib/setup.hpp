#pragma once
// The setup hook: runs once when the loop is ready, after window "main" exists and before the
// page loads, so every command finds the offline store in managed state.

#include <string>

#include "backend/offline/managed_storage.hpp"
#include "backend/shell/app.hpp"
#include "common/expected.hpp"

namespace lib {

// The one managed value is the offline store behind one plain mutex, offline::ManagedStorage.
// Commands reach it with `app.try_state<offline::ManagedStorage>()` and lock it themselves.

// Never fails: a path or load failure falls back silently (an empty store; the bare file name
// when the data folder cannot be determined), as does a missing window.
common::Expected<void> setup_app(shell::App& app);

}  // namespace lib
