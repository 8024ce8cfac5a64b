/*
 * Loads the offline store at start, on the caller's thread or on one of its own, and then hands it
 * out behind a mutex. lock() waits for the load, refuses a poisoned store and otherwise returns a
 * StorageLock, through which a command changes the store and calls save(). A file that did not
 * load leaves set_aside_pending set, and save() moves that file away before writing over its path.
 */
#include "backend/offline/managed_storage.hpp"

#include <ctime>
#include <exception>
#include <system_error>

#include "backend/files/atomic_write.hpp"
#include "backend/files/set_aside.hpp"
#include "common/expected.hpp"

namespace offline {

namespace {

constexpr const char* kUnavailable = "Offline storage is unavailable: ";

// An unreadable file is kept as "<name>.unreadable-<UTC time>".
std::string unreadable_stem() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return std::string(".unreadable-") + stamp;
}

}  // namespace

void load_from(ManagedStorage& managed, const std::filesystem::path& path) {
  managed.path = path;
  auto loaded = OfflineStorage::load(path);
  managed.storage = loaded ? std::move(*loaded) : OfflineStorage{};
  // load() succeeds on a missing file, so a failure means a file is there and must be kept.
  managed.set_aside_pending = !loaded.has_value();
}

ManagedStorage::ManagedStorage(DataDirResolver resolver) : data_dir(std::move(resolver)) {
  load_at_start(*this);
}

ManagedStorage::ManagedStorage(DataDirResolver resolver, InBackground)
    : data_dir(std::move(resolver)), loaded(false) {
  loader_ = std::thread([this] {
    // Held for the whole load; a command that takes the mutex first waits on load_finished.
    std::unique_lock<std::mutex> hold(mutex);
    load_at_start(*this);
    loaded = true;
    // `loaded` was set under the mutex, so a waiter cannot miss the change; released before the
    // notify, the mutex is free for the woken thread.
    hold.unlock();
    load_finished.notify_all();
  });
}

ManagedStorage::~ManagedStorage() {
  // The loader uses this object's members, so it must end before they are destroyed; destroying a
  // joinable std::thread would also end the process.
  if (loader_.joinable()) loader_.join();
}

void load_at_start(ManagedStorage& managed) {
  auto path = get_storage_path(managed.data_dir);
  // A save killed before its rename leaves a temporary file as large as the library.
  if (path) files::remove_stale_temporaries(*path);
  // The bare name is relative to the working directory. It serves for loading only, as save()
  // fails while no data folder resolves.
  load_from(managed, path ? *path : std::filesystem::path(kStorageFileName));
}

StorageLock::StorageLock(ManagedStorage& managed, std::unique_lock<std::mutex> lock)
    : managed_(&managed),
      lock_(std::move(lock)),
      exceptions_at_start_(std::uncaught_exceptions()) {}

StorageLock::StorageLock(StorageLock&& other) noexcept
    : managed_(other.managed_),
      lock_(std::move(other.lock_)),
      exceptions_at_start_(other.exceptions_at_start_) {}

StorageLock::~StorageLock() {
  // Counts are compared so that a lock taken during an unwinding (count 1) poisons only if a
  // further exception (count 2) ends it. A moved-from lock owns nothing and never poisons.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_)
    managed_->poisoned = true;
}

common::Expected<StorageLock> lock(ManagedStorage& managed) {
  std::unique_lock<std::mutex> guard;
  try {
    guard = std::unique_lock<std::mutex>(managed.mutex);
    // The wait releases the mutex, which the loader needs to do its work.
    managed.load_finished.wait(guard, [&managed] { return managed.loaded; });
  } catch (const std::system_error& e) {
    return common::unexpected(kUnavailable + std::string(e.what()));
  }
  if (managed.poisoned) {
    return common::unexpected(kUnavailable +
                              std::string("an earlier command failed while holding its lock"));
  }
  return StorageLock(managed, std::move(guard));
}

common::Expected<void> StorageLock::save() {
  auto path = get_storage_path(managed_->data_dir);
  if (!path) return common::unexpected(path.error());

  if (managed_->set_aside_pending) {
    std::error_code ec;
    // The unreadable file is gone, so there is nothing left to keep.
    if (!std::filesystem::exists(managed_->path, ec) && !ec) {
      managed_->set_aside_pending = false;
    } else if (std::filesystem::equivalent(managed_->path, *path, ec)) {
      // On failure the flag stays set and nothing is written, so the next save tries again.
      auto moved = files::set_aside(*path, unreadable_stem());
      if (!moved) {
        return common::unexpected(
            "Failed to write offline storage: cannot set aside the unreadable " + path->string() +
            ": " + moved.error().system_text());
      }
      managed_->set_aside_pending = false;
    }
  }
  return managed_->storage.save(*path);
}

}  // namespace offline
