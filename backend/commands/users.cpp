#include "backend/commands/users.hpp"

#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/password.hpp"
#include "common/records.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

UserResponse UserResponse::from(models::User user) {
  UserResponse out;
  out.id = user.id.to_hex();
  out.username = std::move(user.username);
  out.email = std::move(user.email);
  out.role = std::move(user.role);
  if (!user.avatar_url.empty()) out.avatar_url = std::move(user.avatar_url);
  out.xp = user.xp;
  out.level = user.level;
  out.coins = user.coins;
  return out;
}

const json::Record<UserResponse>& UserResponse::json_record() {
  static const json::Record<UserResponse> record("UserResponse",
                                                 records::user_fields<UserResponse>());
  return record;
}

json::Result<UserResponse> UserResponse::read(const json::Value& value) {
  return json_record().read(value);
}

Json UserResponse::to_json() const {
  return json_record().write(*this);
}

const json::Record<LoginCredentials>& LoginCredentials::json_record() {
  static const json::Record<LoginCredentials> record(
      "LoginCredentials", records::login_credentials_fields<LoginCredentials>());
  return record;
}

json::Result<LoginCredentials> LoginCredentials::read(const json::Value& value) {
  return json_record().read(value);
}

const json::Record<LoginResponse>& LoginResponse::json_record() {
  static const json::Record<LoginResponse> record(
      "LoginResponse", records::login_response_fields<LoginResponse>(&UserResponse::read));
  return record;
}

Json LoginResponse::to_json() const {
  return json_record().write(*this);
}

common::Expected<LoginResponse> login_response(std::string_view mongo_uri,
                                               const LoginCredentials& credentials) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto users = conn->collection("users");

  // {"$or": [{"username": N}, {"email": N}]}, N exactly as typed.
  db::Doc filter;
  bson_t any, by_name, by_email;
  BSON_APPEND_ARRAY_BEGIN(filter.get(), "$or", &any);
  BSON_APPEND_DOCUMENT_BEGIN(&any, "0", &by_name);
  db::append_text(&by_name, "username", credentials.username);
  bson_append_document_end(&any, &by_name);
  BSON_APPEND_DOCUMENT_BEGIN(&any, "1", &by_email);
  db::append_text(&by_email, "email", credentials.username);
  bson_append_document_end(&any, &by_email);
  bson_append_array_end(filter.get(), &any);

  auto found = db::find_one<models::User>(users.get(), filter.get());
  if (!found) return common::unexpected(conn->scrub("Failed to find user: " + found.error()));
  if (!*found)
    return LoginResponse{
        .success = false, .user = std::nullopt, .message = std::string(kUserNotFound)};
  models::User& user = **found;
  if (!password_matches(credentials.password, user.password))
    return LoginResponse{
        .success = false, .user = std::nullopt, .message = std::string(kWrongPassword)};
  return LoginResponse{.success = true,
                       .user = UserResponse::from(std::move(user)),
                       .message = std::string(kLoginSucceeded)};
}

Answer login(std::string_view mongo_uri, const LoginCredentials& credentials) {
  auto r = login_response(mongo_uri, credentials);
  if (!r) return common::unexpected(std::move(r).error());
  return r->to_json();
}

}  // namespace commands
