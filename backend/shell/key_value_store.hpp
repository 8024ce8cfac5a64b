#pragma once
// The key-value store plug-in: JSON files of keys and values in the data folder.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/shell/plugin.hpp"
#include "common/expected.hpp"

namespace shell {

class ThreadPool;

// One store file, loaded once. Every operation is whole under the store's own lock. A change
// is written by itself `delay` after the latest change; save() writes at once.
class KeyValueStore : public std::enable_shared_from_this<KeyValueStore> {
 public:
  using Value = nlohmann::ordered_json;  // keeps the key order of records as they were written

  // A file holding more values, or nested deeper than common::json::kMaxDepth, cannot be
  // loaded. What the app stores is one saved login: two levels, some ten values. The bounds
  // keep the load linear enough (an ordered object finds a key by a linear search) and the
  // indented form that every save writes back within a few bytes per value and level.
  static constexpr std::size_t kMaxValues = 10'000;

  // Reads `file` now. A missing file gives an empty store; so does a file that exists but
  // cannot be read, is not a JSON object or is past the bounds above, and that file is moved
  // aside before the first write so that it is never silently overwritten.
  static std::shared_ptr<KeyValueStore> open(
      std::filesystem::path file, ThreadPool& timers,
      std::chrono::milliseconds delay = std::chrono::milliseconds(100));
  // Writes a pending change before it goes.
  ~KeyValueStore();

  std::optional<Value> get(std::string_view key) const;
  void set(std::string key, Value value);
  // Whether the key was there.
  bool remove(std::string_view key);
  common::Expected<void> save();
  // Saves only when a change is still waiting for its delayed write.
  common::Expected<void> flush();

  const std::filesystem::path& path() const { return path_; }

 private:
  KeyValueStore(std::filesystem::path file, ThreadPool& timers, std::chrono::milliseconds delay);
  void changed_locked();
  common::Expected<void> save_locked();

  const std::filesystem::path path_;
  ThreadPool& timers_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  Value data_ = Value::object();
  std::uint64_t generation_ = 0;  // counts changes; a delayed save acts only if none came since
  bool dirty_ = false;
  bool move_aside_first_ = false;
};

class KeyValueStorePlugin : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  void on_exit() override;

  // A relative name resolves in the data folder. The same store for every call in a run.
  common::Expected<std::shared_ptr<KeyValueStore>> open(std::string_view file);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

}  // namespace shell
