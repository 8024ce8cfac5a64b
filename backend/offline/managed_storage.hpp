// The offline store as the shell manages it: one OfflineStorage behind one mutex, with the
// little state that keeps the file safe across saves.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "backend/offline/offline_storage.hpp"
#include "backend/offline/storage_path.hpp"
#include "common/expected.hpp"

namespace offline {

struct ManagedStorage {
  std::mutex mutex;
  OfflineStorage storage;
  // The file the store was loaded from at start; empty when none was tried.
  std::filesystem::path path;
  // That file exists but did not load. It is set aside before a save would replace it.
  bool set_aside_pending = false;
  // An earlier holder left by an exception, so the store may be half-changed: it is no longer
  // used, and the file keeps its last good content.
  bool poisoned = false;
  // Asked afresh before every save.
  DataDirResolver data_dir = app_data_dir;
  // False while the start-up load runs on its own thread; lock() waits for it to turn true.
  bool loaded = true;
  std::condition_variable load_finished;

  ManagedStorage() = default;
  // Loads at once with load_at_start, resolving with `resolver`.
  explicit ManagedStorage(DataDirResolver resolver);
  struct InBackground {};
  // The setup hook's value: load_at_start runs on a thread of its own, so that the page loads
  // meanwhile; lock() waits until it is done.
  ManagedStorage(DataDirResolver resolver, InBackground);
  ManagedStorage(const ManagedStorage&) = delete;
  ManagedStorage& operator=(const ManagedStorage&) = delete;
  // Waits for a load still running.
  ~ManagedStorage();

 private:
  std::thread loader_;
};

// The setup hook's load: the file in managed.data_dir, else the bare name
// "offline_storage.json"; a file that fails to load gives an empty store. First removes the
// temporary files that killed saves left in the data folder. Call before any command can run.
void load_at_start(ManagedStorage& managed);
void load_from(ManagedStorage& managed, const std::filesystem::path& path);

// Holds the store's mutex. Destroyed by an exception, it marks the store poisoned.
class StorageLock {
 public:
  StorageLock(StorageLock&& other) noexcept;
  StorageLock& operator=(StorageLock&&) = delete;
  ~StorageLock();

  OfflineStorage& storage() const { return managed_->storage; }
  // Resolves the file's path afresh and saves the whole store to it, setting an unloadable
  // file aside first. The store is unchanged whatever the outcome.
  common::Expected<void> save();

 private:
  friend common::Expected<StorageLock> lock(ManagedStorage& managed);
  StorageLock(ManagedStorage& managed, std::unique_lock<std::mutex> lock);

  ManagedStorage* managed_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_start_;
};

// Takes the mutex once the start-up load is done; an error text when the lock cannot be used.
common::Expected<StorageLock> lock(ManagedStorage& managed);

}  // namespace offline
