#include "backend/offline/storage_path.hpp"

#include <cstdlib>

namespace offline {

std::expected<std::filesystem::path, std::string> app_data_dir() {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and would follow the
  // working folder, so it is ignored like an unset one.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / kApplicationId;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / kApplicationId;
  }
  return std::unexpected(std::string("unknown path"));
}

std::expected<std::filesystem::path, std::string> get_storage_path() {
  return get_storage_path(app_data_dir);
}

std::expected<std::filesystem::path, std::string> get_storage_path(
    const DataDirResolver& data_dir) {
  auto dir = data_dir ? data_dir() : app_data_dir();
  if (!dir) return std::unexpected("Failed to get app data dir: " + dir.error());
  return *dir / kStorageFileName;
}

}  // namespace offline
