#include "backend/commands/session.hpp"

#include "common/json_value.hpp"

namespace commands {

namespace {

constexpr std::string_view kGetFailed = "Failed to get store: ";
constexpr std::string_view kSaveFailed = "Failed to save store: ";

}  // namespace

Answer save_user_session(OpenedStore store, UserResponse user) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  user.password.clear();
  (*store)->set(kCurrentUserKey, user.to_json());
  if (auto saved = (*store)->save(); !saved)
    return common::unexpected(std::string(kSaveFailed) + saved.error());
  return Json(nullptr);
}

Answer load_saved_user(OpenedStore store) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  const auto stored = (*store)->get(kCurrentUserKey);
  if (!stored) return Json(nullptr);
  auto user = UserResponse::read(common::json::from_nlohmann(*stored));
  if (!user) return Json(nullptr);
  user->password.clear();  // a file written before passwords were dropped may still hold one
  return user->to_json();
}

Answer clear_user_session(OpenedStore store) {
  if (!store) return common::unexpected(std::string(kGetFailed) + store.error());
  (*store)->remove(kCurrentUserKey);
  if (auto saved = (*store)->save(); !saved)
    return common::unexpected(std::string(kSaveFailed) + saved.error());
  return Json(nullptr);
}

}  // namespace commands
