#include "backend/offline/storage_path.hpp"

#include "backend/files/data_folder.hpp"

namespace offline {

std::expected<std::filesystem::path, std::string> app_data_dir() {
  return files::data_dir(files::kAppIdentifier);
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
