/*
 * Keeps a JSON object in memory behind a mutex and writes it to its file a short delay after the
 * last change. set() and remove() mark the data dirty and start a timer; the timer, save(),
 * flush() and the destructor all write through save_locked(), which expects the mutex to be held.
 * A file that cannot be used is left alone by open() and moved aside by the first save. The plugin
 * shares one store per path and flushes them all on exit.
 */
#include "backend/shell/key_value_store.hpp"

#include <cerrno>
#include <chrono>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "backend/files/set_aside.hpp"
#include "backend/shell/app.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/expected.hpp"
#include "common/json_value.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The temporary file is a hidden one: ".<name>.tmp-XXXXXX".
constexpr std::string_view kTempPrefix = ".";

// An unreadable file is kept as "<name>.corrupt-<milliseconds since the epoch>".
std::string corrupt_stem() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ".corrupt-" + std::to_string(ms);
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path file, ThreadPool& timers, std::chrono::milliseconds delay)
    : path_(std::move(file)), timers_(timers), delay_(delay) {}

std::shared_ptr<KeyValueStore> KeyValueStore::open(fs::path file, ThreadPool& timers,
                                                   std::chrono::milliseconds delay) {
  // The store must be owned by a shared pointer, since changed_locked() takes a weak one from it
  // for its timers.
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(std::move(file), timers, delay));
  // A save killed before its rename leaves its temporary file behind.
  files::remove_stale_temporaries(store->path_, kTempPrefix);
  std::error_code ec;
  if (!fs::exists(store->path_, ec)) return store;
  auto text = files::read_file(store->path_);
  if (!text) {
    store->move_aside_first_ = true;
    return store;
  }
  // Bounded: the copies, conversions and the indented writer recurse, and each value costs a
  // line of indentation when the file is written again. A file past either bound is
  // unreadable; what is parsed past it is dropped at once.
  bool within_bounds = true;
  std::size_t values = 0;
  const auto bounded = [&](int depth, nlohmann::json::parse_event_t event, Value&) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start || event == Event::value) {
      // `depth` counts the containers around this value.
      const bool too_deep =
          event != Event::value && static_cast<std::size_t>(depth) >= common::json::kMaxDepth;
      // The outermost container has depth 0, so kMaxDepth nested containers pass and one more
      // fails. Containers and plain values each count once: {"a":[1,2]} makes 4. Keys are not
      // counted.
      if (too_deep || ++values > kMaxValues) within_bounds = false;
    }
    return within_bounds;
  };
  Value parsed = Value::parse(*text, bounded, /*allow_exceptions=*/false);
  // `within_bounds` is tested by itself because dropping inner values can still leave a valid
  // object, only with parts missing.
  if (!within_bounds || parsed.is_discarded() || !parsed.is_object()) {
    store->move_aside_first_ = true;
    return store;
  }
  store->data_ = std::move(parsed);
  return store;
}

KeyValueStore::~KeyValueStore() {
  std::lock_guard lock(mutex_);
  // Timers still pending can no longer reach the store, so the last changes are written here.
  if (dirty_) (void)save_locked();
}

std::optional<KeyValueStore::Value> KeyValueStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(std::string key, Value value) {
  std::lock_guard lock(mutex_);
  data_[std::move(key)] = std::move(value);
  changed_locked();
}

bool KeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return false;
  data_.erase(it);
  changed_locked();
  return true;
}

void KeyValueStore::changed_locked() {
  dirty_ = true;
  // Each change starts its own timer, but only the newest still matches the generation. With a
  // delay of 100 ms and changes at 0 and 60, the timer at 100 does nothing and the one at 160
  // saves both.
  std::uint64_t gen = ++generation_;
  std::weak_ptr<KeyValueStore> weak = weak_from_this();
  timers_.spawn_after(delay_, [weak, gen] {
    // Declared before the lock and so released after it: if this is the last reference, the
    // destructor must find the mutex free.
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    if (self->dirty_ && self->generation_ == gen) (void)self->save_locked();
  });
}

common::Expected<void> KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  return save_locked();
}

common::Expected<void> KeyValueStore::flush() {
  std::lock_guard lock(mutex_);
  // Unlike save(), which writes even when nothing has changed.
  if (!dirty_) return {};
  return save_locked();
}

common::Expected<void> KeyValueStore::save_locked() {
  if (path_.has_parent_path()) {
    if (auto dir = files::make_private_dir(path_.parent_path()); !dir)
      return common::unexpected(dir.error().text());
  }
  if (move_aside_first_) {
    std::error_code ec;
    if (fs::exists(path_, ec)) {
      auto moved = files::set_aside(path_, corrupt_stem());
      if (!moved && moved.error().error == EEXIST)
        return common::unexpected("cannot move aside " + path_.string() + ": no free name");
      if (!moved) return common::unexpected(moved.error().text());
    }
    // Cleared only once the old file is out of the way; until then each save fails before it can
    // overwrite that file.
    move_aside_first_ = false;
  }
  // Invalid UTF-8 is written as the replacement character; the default handler would throw.
  std::string text = data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = files::replace_atomically(path_, text, kTempPrefix); !written)
    return common::unexpected(written.error().text());
  // After a failed write the data stays dirty, so a later change, a flush or the destructor tries
  // again.
  dirty_ = false;
  return {};
}

common::Expected<std::shared_ptr<KeyValueStore>> KeyValueStorePlugin::open(std::string_view file) {
  fs::path p(file);
  if (p.is_relative()) {
    auto dir = app_->data_dir();
    if (!dir) return common::unexpected(dir.error());
    p = *dir / p;
  }
  std::lock_guard lock(mutex_);
  // The lock is held while the file is loaded, so two callers cannot open separate stores for one
  // path.
  auto& slot = stores_[p];
  if (!slot) slot = KeyValueStore::open(p, async_runtime());
  return slot;
}

void KeyValueStorePlugin::on_exit() {
  std::lock_guard lock(mutex_);
  for (auto& [path, store] : stores_) (void)store->flush();
}

}  // namespace shell
