#pragma once
// The setup hook: runs once when the loop is ready, after window "main" exists and before the
// page loads, so every command finds the offline store in managed state.

#include <expected>
#include <filesystem>
#include <string>

#include "backend/shell/app.hpp"
#include "backend/shell/state.hpp"

namespace lib {

// Stands in for the offline store until it exists; the hook only loads and manages it.
struct PlaceholderOfflineStorage {};

// The one managed value: the offline store behind one plain mutex. Commands reach it with
// `app.state<lib::ManagedStorage>()` and lock it themselves.
using ManagedStorage = shell::Mutex<PlaceholderOfflineStorage>;

// Bare name used when the data folder cannot be determined (resolved against the working
// folder, for that one load).
inline constexpr const char* kOfflineFileName = "offline_storage.json";

// Never fails: a path or load failure falls back silently, as does a missing window.
std::expected<void, std::string> setup_app(shell::App& app);

}  // namespace lib
