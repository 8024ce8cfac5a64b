// The saved login: the logged-in user kept under `current_user` in the key-value store file
// `store.json`, so that the UI can skip the login on the next start.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend/commands/users.hpp"
#include "common/expected.hpp"

namespace commands {

// A value of the key-value store.
using Json = nlohmann::ordered_json;

inline constexpr const char* kSessionStoreFile = "store.json";
inline constexpr const char* kCurrentUserKey = "current_user";

// The saved login's store as its commands see it: what they need of the key-value store that
// keeps `store.json` (the shell's plug-in, through StoreAdapter). Each operation is whole; the
// store takes its own lock.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::optional<Json> get(std::string_view key) const = 0;
  virtual void set(std::string key, Json value) = 0;
  virtual bool remove(std::string_view key) = 0;
  virtual common::Expected<void> save() = 0;
};

// The opened store, or the reason it could not be opened.
using OpenedStore = common::Expected<std::shared_ptr<SessionStore>>;

// Any store type with the same four operations (the shell's key-value store plug-in).
template <class Store>
class StoreAdapter final : public SessionStore {
 public:
  explicit StoreAdapter(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::optional<Json> get(std::string_view key) const override {
    auto v = store_->get(key);
    if (!v) return std::nullopt;
    return Json(std::move(*v));
  }
  void set(std::string key, Json value) override { store_->set(std::move(key), std::move(value)); }
  bool remove(std::string_view key) override { return store_->remove(key); }
  common::Expected<void> save() override { return store_->save(); }

 private:
  std::shared_ptr<Store> store_;
};

// Wraps the result of opening a store (e.g. `app.store("store.json")`).
template <class Store>
OpenedStore adapt_store(common::Expected<std::shared_ptr<Store>> opened) {
  if (!opened) return common::unexpected(std::move(opened).error());
  return std::shared_ptr<SessionStore>(std::make_shared<StoreAdapter<Store>>(std::move(*opened)));
}

// Bodies of the saved-login commands, given the opened store.
// Stores the user without any password: the file is never a place for one.
common::Expected<void> save_user_session(OpenedStore store, UserResponse user);
// The saved user, or none when there is none or it cannot be read.
common::Expected<std::optional<UserResponse>> load_saved_user(OpenedStore store);
common::Expected<void> clear_user_session(OpenedStore store);

}  // namespace commands
