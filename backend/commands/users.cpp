/*
 * Checks a login against the users collection and turns the stored account into the record the UI
 * gets. login() connects, looks for one account whose username or email equals the typed name,
 * compares the password, and only after a match projects the account through kUserTaken. A
 * database failure is returned as an error, while an unknown name or a wrong password is a normal
 * answer with success set to false. The JSON records at the end take their field lists from
 * common::records.
 */
#include "backend/commands/users.hpp"

#include "backend/commands/db_connection.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/password.hpp"
#include "backend/commands/stored_forms.hpp"
#include "common/records.hpp"

namespace commands {

namespace json = common::json;
namespace records = common::records;

namespace {

// What the UI gets of a stored account; the stored password never leaves the back end.
constexpr auto kUserTaken = records::projection<UserResponse>(
    records::take(&UserResponse::id, &models::User::id, hex_text),
    records::take(&UserResponse::username, &models::User::username),
    records::take(&UserResponse::email, &models::User::email),
    records::take(&UserResponse::role, &models::User::role),
    records::take(&UserResponse::avatar_url, &models::User::avatar_url,
                  [](std::string&& url) {
                    // An account stored with an empty avatar URL is answered as having none.
                    return url.empty() ? std::nullopt : std::optional(std::move(url));
                  }),
    records::take(&UserResponse::xp, &models::User::xp),
    records::take(&UserResponse::level, &models::User::level),
    records::take(&UserResponse::coins, &models::User::coins),
    records::leave(&UserResponse::password));

}  // namespace

common::Expected<LoginResponse> login(std::string_view mongo_uri,
                                      const LoginCredentials& credentials) {
  auto conn = db::connect(mongo_uri, db::Fallback::to_default, db::ConnectStyle::prefixed);
  if (!conn) return common::unexpected(std::move(conn).error());
  auto users = conn->collection("users");

  // {"$or": [{"username": N}, {"email": N}]}, N exactly as typed.
  db::Doc filter;
  // The nested documents write into their parent's buffer, so a parent must not be appended to
  // while a child is open, and each child is closed before its parent. BSON arrays are documents
  // keyed by position, hence the keys "0" and "1".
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
  // The result has two layers: the outer one says whether the query worked, the inner one whether
  // an account matched.
  if (!*found)
    return LoginResponse{
        .success = false, .user = std::nullopt, .message = std::string(kUserNotFound)};
  // A reference into the result, so the account can be moved out below. The password has to be
  // compared before that move.
  models::User& user = **found;
  if (!password_matches(credentials.password, user.password))
    return LoginResponse{
        .success = false, .user = std::nullopt, .message = std::string(kWrongPassword)};
  return LoginResponse{.success = true,
                       .user = UserResponse::from(std::move(user)),
                       .message = std::string(kLoginSucceeded)};
}

}  // namespace commands

// The answer records as the back end reads and writes them.
const common::json::Record<commands::UserResponse>& commands::UserResponse::json_record() {
  return common::json::record_of("UserResponse", common::records::user_fields());
}

const common::json::Record<commands::LoginCredentials>& commands::LoginCredentials::json_record() {
  return common::json::record_of("LoginCredentials", common::records::login_credentials_fields());
}

const common::json::Record<commands::LoginResponse>& commands::LoginResponse::json_record() {
  return common::json::record_of("LoginResponse", common::records::login_response_fields());
}

// Takes the account by value, so its texts can be moved into the answer.
commands::UserResponse common::records::Projection<models::User, commands::UserResponse>::make(
    models::User user) {
  return commands::kUserTaken.make(std::move(user));
}
