/*
 * Saves, loads and forgets the logged-in user through the opened store it is handed. Each function
 * first passes on a failure to open the store; the two that change the store then save it before
 * returning.
 */
#include "backend/commands/session.hpp"

#include "common/json_read.hpp"
#include "common/json_value.hpp"
#include "common/json_write.hpp"

namespace commands {

namespace {

constexpr std::string_view kGetFailed = "Failed to get store: ";
constexpr std::string_view kSaveFailed = "Failed to save store: ";

}  // namespace

common::Expected<void> save_user_session(OpenedStore store, UserResponse user) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  // The user is this function's own copy, so the caller's password is untouched.
  user.password.clear();
  (*store)->set(kCurrentUserKey, common::json::write(user));
  // A failed save does not undo the set: the store still answers the new user.
  if (auto saved = (*store)->save(); !saved)
    return common::unexpected(std::string(kSaveFailed) + saved.error());
  return {};
}

common::Expected<std::optional<UserResponse>> load_saved_user(OpenedStore store) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  const auto stored = (*store)->get(kCurrentUserKey);
  if (!stored) return std::nullopt;
  auto user = common::json::read<UserResponse>(common::json::from_nlohmann(*stored));
  // An unreadable value counts as nobody logged in, and stays in the store.
  if (!user) return std::nullopt;
  user->password.clear();  // a file written before passwords were dropped may still hold one
  return std::move(*user);
}

common::Expected<void> clear_user_session(OpenedStore store) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  (*store)->remove(kCurrentUserKey);
  // Saves even if there was nothing to remove.
  if (auto saved = (*store)->save(); !saved)
    return common::unexpected(std::string(kSaveFailed) + saved.error());
  return {};
}

}  // namespace commands
