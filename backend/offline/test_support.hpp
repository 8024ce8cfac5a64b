// Small helpers shared by the offline tests: a scratch folder and scoped environment values.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"
#include "backend/offline/offline_storage.hpp"
#include "common/expected.hpp"

namespace offline::testing {

using files::testing::ScopedEnv;
using files::testing::ScratchDir;

// The application's data folder as the environment alone gives it: files::data_dir for an
// account without a home folder, so that a test can take every base away.
inline common::Expected<std::filesystem::path> data_dir_from_env() {
  return files::data_dir(files::kAppIdentifier,
                         [] { return std::optional<std::filesystem::path>(); });
}

// The file's bytes, or nothing for a file that cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  return files::read_file(path).value_or("");
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The store the file holds now; a failed load fails the test.
inline OfflineStorage load_saved(const std::filesystem::path& path) {
  auto loaded = OfflineStorage::load(path);
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? std::move(*loaded) : OfflineStorage{};
}

}  // namespace offline::testing
