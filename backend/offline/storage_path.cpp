/*
 * Joins the fixed storage file name to whichever data folder a resolver reports, and passes a
 * failure on as text.
 */
#include "backend/offline/storage_path.hpp"

#include "backend/files/data_folder.hpp"
#include "common/expected.hpp"

namespace offline {

common::Expected<std::filesystem::path> app_data_dir() {
  return files::data_dir(files::kAppIdentifier);
}

common::Expected<std::filesystem::path> get_storage_path() {
  return get_storage_path(app_data_dir);
}

common::Expected<std::filesystem::path> get_storage_path(const DataDirResolver& data_dir) {
  // An empty resolver selects the default here; calling it would throw std::bad_function_call.
  auto dir = data_dir ? data_dir() : app_data_dir();
  if (!dir) return common::unexpected("Failed to get app data dir: " + dir.error());
  return *dir / kStorageFileName;
}

}  // namespace offline
