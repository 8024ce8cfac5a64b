// The user as the UI knows it, what the login view sends, the outcome of a login, and the
// `login` command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/models/user.hpp"
#include "common/expected.hpp"
#include "common/json_value.hpp"
#include "common/records.hpp"

namespace commands {

// The user as the UI knows it, what the login view sends and what it gets back: the UI's own
// records (common/records.hpp). A user made from the database never carries its password.
using UserResponse = common::records::User;
using LoginCredentials = common::records::LoginCredentials;
using LoginResponse = common::records::LoginResponse;

inline constexpr std::string_view kUserNotFound = "Пользователь не найден";
inline constexpr std::string_view kWrongPassword = "Неверный пароль";
inline constexpr std::string_view kLoginSucceeded = "Успешный вход";

// Body of `login`: finds the account whose user name or e-mail equals the typed name and
// checks the password. A wrong name or password is a LoginResponse, not an error.
common::Expected<LoginResponse> login(std::string_view mongo_uri,
                                      const LoginCredentials& credentials);

}  // namespace commands

template <>
struct common::records::Projection<models::User, commands::UserResponse> {
  static commands::UserResponse make(models::User user);
};
