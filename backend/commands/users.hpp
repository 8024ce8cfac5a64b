// The user as the UI knows it, what the login view sends, the outcome of a login, and the
// `login` command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/commands/answer.hpp"
#include "backend/models/user.hpp"
#include "common/expected.hpp"
#include "common/json_read.hpp"
#include "common/json_value.hpp"

namespace commands {

struct UserResponse {
  std::optional<std::string> id;          // "_id"
  std::string username;                   // "username"
  std::string email;                      // "email"
  std::string role;                       // "role"
  std::optional<std::string> avatar_url;  // "avatarUrl"
  std::int32_t xp = 0;                    // "xp"
  std::int32_t level = 0;                 // "level"
  std::int32_t coins = 0;                 // "coins"
  std::string password;                   // "password", written only when not empty

  // Never carries the stored password: a record made here has an empty one.
  static UserResponse from(models::User user);

  static const common::json::Record<UserResponse>& json_record();
  static common::json::Result<UserResponse> read(const common::json::Value& value);
  // The object with every key in order; `password` left out when empty.
  Json to_json() const;

  bool operator==(const UserResponse&) const = default;
};

struct LoginCredentials {
  std::string username;  // matched against both the user name and the e-mail
  std::string password;

  static const common::json::Record<LoginCredentials>& json_record();
  static common::json::Result<LoginCredentials> read(const common::json::Value& value);
};

struct LoginResponse {
  bool success = false;
  std::optional<UserResponse> user;
  std::string message;

  static const common::json::Record<LoginResponse>& json_record();
  Json to_json() const;
};

inline constexpr std::string_view kUserNotFound = "Пользователь не найден";
inline constexpr std::string_view kWrongPassword = "Неверный пароль";
inline constexpr std::string_view kLoginSucceeded = "Успешный вход";

// Body of `login`: finds the account whose user name or e-mail equals the typed name and
// checks the password. A wrong name or password is a LoginResponse, not an error.
common::Expected<LoginResponse> login_response(std::string_view mongo_uri,
                                               const LoginCredentials& credentials);
// The same, answered as JSON for the registry.
Answer login(std::string_view mongo_uri, const LoginCredentials& credentials);

}  // namespace commands
