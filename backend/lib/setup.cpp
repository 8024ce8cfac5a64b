#include "backend/lib/setup.hpp"

namespace lib {

namespace {

// Where the offline store lives; to be replaced by the offline store's own path resolver.
std::expected<std::filesystem::path, std::string> storage_path(shell::AppHandle app) {
  auto dir = app.data_dir();
  if (!dir) return std::unexpected("Failed to get app data dir: " + dir.error());
  return *dir / kOfflineFileName;
}

// To be replaced by the offline store's loader; it must change nothing on disk.
std::expected<PlaceholderOfflineStorage, std::string> load_offline_store(
    const std::filesystem::path&) {
  return PlaceholderOfflineStorage{};
}

}  // namespace

std::expected<void, std::string> setup_app(shell::App& app) {
  std::filesystem::path path = storage_path(app.handle()).value_or(kOfflineFileName);
  PlaceholderOfflineStorage store = load_offline_store(path).value_or(PlaceholderOfflineStorage{});
  (void)app.manage<ManagedStorage>(std::move(store));  // the only place that adds it
  if (shell::Window* main = app.get_window("main")) (void)main->maximize();
  return {};
}

}  // namespace lib
