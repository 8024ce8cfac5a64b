/*
 * Pins the JSON text that the user and login records read and write, then runs `commands::login`
 * against a test database. The record tests need no database: they parse a literal, read it into a
 * record and compare the written text or the error string exactly. The Login fixture seeds
 * accounts whose stored passwords differ in form before each of its tests. Its `login` helper
 * flattens the outcome into one string, so an answer and an error can be matched in the same way.
 */
#include "backend/commands/users.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"
#include "common/json_write.hpp"
#include "tests/db/test_db.hpp"

namespace {

using commands::LoginCredentials;
using commands::UserResponse;
using commands::testing::bcrypt_hash;
using commands::testing::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A text that does not parse is reported with EXPECT, which lets the test run on, so the failed
// result must not be dereferenced; the caller gets a default Value instead.
common::json::Value parse(const std::string& text) {
  auto v = common::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : common::json::Value();
}

// Only the avatar and the password vary between calls. `reading_time` is given a value although
// the UI record has no such key, so an exact comparison of the written JSON shows that it stays
// behind.
models::User user_record(std::string avatar, std::string password) {
  models::User u;
  u.id = *models::ObjectId::from_hex("65a1b2c3d4e5f60718293a4b");
  u.username = "reader";
  u.email = "reader@example.org";
  u.password = std::move(password);
  u.role = "user";
  u.avatar_url = std::move(avatar);
  u.xp = 10;
  u.level = 2;
  u.coins = -3;
  u.reading_time = 99;
  return u;
}

// Comparing the whole dump proves absence as well as presence: neither the hash-like nor the plain
// password appears, and neither does `reading_time`. The negative coin count passes through
// unchanged.
TEST(UserResponse, FromRecordNeverCarriesThePassword) {
  // An empty avatar text in the database record becomes null in the UI record.
  EXPECT_EQ(
      common::json::write(UserResponse::from(user_record("", "$2b$secret"))).dump(),
      R"({"_id":"65a1b2c3d4e5f60718293a4b","username":"reader","email":"reader@example.org","role":"user",)"
      R"("avatarUrl":null,"xp":10,"level":2,"coins":-3})");
  EXPECT_EQ(
      common::json::write(UserResponse::from(user_record("https://img/a.png", "plain"))).dump(),
      R"({"_id":"65a1b2c3d4e5f60718293a4b","username":"reader","email":"reader@example.org","role":"user",)"
      R"("avatarUrl":"https://img/a.png","xp":10,"level":2,"coins":-3})");
}

// Covers the three keys that may be absent, `_id`, `avatarUrl` and `password`, and what each turns
// into when the record is written again.
TEST(UserResponse, ReadsAndWritesBack) {
  auto minimal = common::json::read<UserResponse>(
      parse(R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->id);
  EXPECT_FALSE(minimal->avatar_url);
  EXPECT_EQ(minimal->password, "");
  // The two absent optionals are written as null, while the empty password is left out altogether.
  // That is how a record made from the database shows no password key.
  EXPECT_EQ(
      common::json::write(*minimal).dump(),
      R"({"_id":null,"username":"u","email":"e","role":"r","avatarUrl":null,"xp":1,"level":2,"coins":3})");

  // The keys come in another order and `createdAt` belongs to no field. The reader accepts both,
  // and the writer restores the record's own order, with the non-empty password last.
  auto full = common::json::read<UserResponse>(
      parse(R"({"coins":3,"password":"pw","_id":"x","avatarUrl":null,"username":"u",)"
            R"("createdAt":"dropped","email":"e","role":"r","xp":1,"level":2})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(common::json::write(*full).dump(),
            R"({"_id":"x","username":"u","email":"e","role":"r","avatarUrl":null,)"
            R"("xp":1,"level":2,"coins":3,"password":"pw"})");
}

// The error texts are compared word for word. The first case lacks both `email` and `coins`, and
// the field that stands earlier in the record is the one named. 3000000000 is above the i32
// maximum of 2147483647, and 1.5 is refused rather than rounded. A null password is an error
// although an absent one is accepted. The 9 elements are the record's fields, `_id` and `password`
// included.
TEST(UserResponse, ReaderErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"username":"u","role":"r","xp":1,"level":2})", "missing field `email`"},
      {R"({"username":"u","email":"e","role":"r","xp":1.5,"level":2,"coins":3})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"username":"u","email":"e","role":"r","xp":3000000000,"level":2,"coins":3})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"username":"u","email":"e","role":"r","xp":1,"level":2,"coins":3,"password":null})",
       "invalid type: null, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct UserResponse"},
      {R"(["u","e"])", "invalid length 2, expected struct UserResponse with 9 elements"},
  };
  for (const auto& c : cases) {
    auto r = common::json::read<UserResponse>(parse(c.json));
    // Stops the test if the read succeeded, because `error()` may be asked only of a failed
    // result.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// With both fields missing the reader names `username`, the first one; `password` is named once
// the user name is there.
TEST(LoginCredentials, Reader) {
  EXPECT_EQ(common::json::read<LoginCredentials>(parse("{}")).error(), "missing field `username`");
  EXPECT_EQ(common::json::read<LoginCredentials>(parse(R"({"username":"u"})")).error(),
            "missing field `password`");
  EXPECT_EQ(common::json::read<LoginCredentials>(parse("null")).error(),
            "invalid type: null, expected struct LoginCredentials");
  // Arguments reach the reader parsed once, so a repeated key holds its last value.
  auto args = parse(R"({"username":"first","username":"second","password":"p"})");
  args.collapse_duplicates();
  auto twice = common::json::read<LoginCredentials>(args);
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->username, "second");
}

TEST(LoginResponse, FailedLoginKeyOrder) {
  commands::LoginResponse r{
      .success = false, .user = std::nullopt, .message = std::string(commands::kWrongPassword)};
  EXPECT_EQ(common::json::write(r).dump(),
            R"({"success":false,"user":null,"message":"Неверный пароль"})");
}

class Login : public testdb::DbTest {
 protected:
  // The base fixture is set up first, because the seeding needs its database. Anna has every field
  // the answer shows except an avatar; boris lacks role, xp, level and coins, which exposes the
  // defaults. A bcrypt hash consists of letters, digits, `$`, `.` and `/`, so it can be pasted
  // into the JSON text without escaping.
  void SetUp() override {
    DbTest::SetUp();
    seed(
        {.users = {
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a01"},"username":"anna","email":"anna@example.org",)"
                 R"("password":")" +
                 bcrypt_hash("s3cret", "$2b$") + R"(","role":"admin","xp":5,"level":1,"coins":7})"),
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a02"},"username":"boris","email":"b@example.org",)"
                 R"("password":"plain pw","avatarUrl":"https://img/b.png"})"),
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a03"},"username":"vera","email":"v@example.org",)"
                 R"("password":")" +
                 bcrypt_hash("old", "$2a$") + R"("})"),
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a04"},"username":"gleb","email":"g@example.org",)"
                 R"("password":")" +
                 bcrypt_hash("why", "$2y$") + R"("})"),
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a05"},"username":"dina","email":"d@example.org",)"
                 R"("password":"$2b$not a hash"})"),
             testdb::json(
                 R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a06"},"username":"egor","email":"e@example.org",)"
                 R"("password":"$2b"})"),
         }});
  }
  // A completed call comes back as its JSON text and a failed one as "error: " followed by the
  // message, which is why the tests that use this helper expect that prefix.
  std::string login(const std::string& name, const std::string& password) {
    auto r = commands::login(uri(), LoginCredentials{name, password});
    return commands::testing::answer_text(r);
  }
};

// The name is compared exactly, with no case folding and no trimming: "Anna" and "anna " are
// unknown users, just like "nobody".
TEST_F(Login, ByNameOrEmail) {
  const std::string anna =
      R"({"success":true,"user":{"_id":"65a1b2c3d4e5f60718293a01","username":"anna","email":"anna@example.org",)"
      R"("role":"admin","avatarUrl":null,"xp":5,"level":1,"coins":7},"message":"Успешный вход"})";
  EXPECT_EQ(login("anna", "s3cret"), anna);
  EXPECT_EQ(login("anna@example.org", "s3cret"), anna);
  EXPECT_EQ(login("Anna", "s3cret"),
            R"({"success":false,"user":null,"message":"Пользователь не найден"})");
  EXPECT_EQ(login("anna ", "s3cret"),
            R"({"success":false,"user":null,"message":"Пользователь не найден"})");
  EXPECT_EQ(login("nobody", "x"),
            R"({"success":false,"user":null,"message":"Пользователь не найден"})");
}

// Bcrypt hashes marked `$2a$`, `$2b$` and `$2y$` are all verified as hashes, and other stored text
// is compared as it stands. The typed password is not trimmed either, so "s3cret " does not match
// "s3cret".
TEST_F(Login, PasswordForms) {
  const std::string wrong = R"({"success":false,"user":null,"message":"Неверный пароль"})";
  EXPECT_EQ(login("anna", "s3cret "), wrong);
  EXPECT_EQ(login("anna", ""), wrong);
  EXPECT_THAT(login("vera", "old"), StartsWith(R"({"success":true)"));
  EXPECT_THAT(login("gleb", "why"), StartsWith(R"({"success":true)"));
  EXPECT_EQ(login("gleb", "Why"), wrong);
  // Plain stored text: exactly that text.
  EXPECT_EQ(
      login("boris", "plain pw"),
      R"({"success":true,"user":{"_id":"65a1b2c3d4e5f60718293a02","username":"boris","email":"b@example.org",)"
      R"("role":"","avatarUrl":"https://img/b.png","xp":0,"level":0,"coins":0},"message":"Успешный вход"})");
  EXPECT_EQ(login("boris", "plain pw "), wrong);
  EXPECT_EQ(login("boris", "PLAIN PW"), wrong);
  // A broken bcrypt hash refuses everything, itself included; a short text is plain.
  EXPECT_EQ(login("dina", "$2b$not a hash"), wrong);
  EXPECT_EQ(login("dina", "anything"), wrong);
  // The stored "$2b" is one character short of the `$2b$` marker, so it is compared as plain text
  // and matches itself.
  EXPECT_THAT(login("egor", "$2b"), StartsWith(R"({"success":true)"));
}

// An account that cannot be read is an error of the call, not a wrong-password answer, and the
// message names the missing field.
TEST_F(Login, UnreadableAccountAndConnectionErrors) {
  seed({.users = {testdb::json(R"({"username":"nopw","email":"n@example.org"})")}});
  EXPECT_THAT(login("nopw", "x"), StartsWith("error: Failed to find user: "));
  EXPECT_THAT(login("nopw", "x"), HasSubstr("missing field `password`"));

  // This string has no host, so it fails as a connection string, before a query is made; hence the
  // different prefix.
  auto bad = commands::login("mongodb://", LoginCredentials{"anna", "s3cret"});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), StartsWith("MongoDB connection error: "));
  // This address is well formed and the driver connects lazily, so the failure appears only when
  // the account is looked up. The command is called directly here, so the text lacks the helper's
  // "error: ".
  auto unreachable =
      commands::login(commands::testing::unreachable_uri(), LoginCredentials{"anna", "s3cret"});
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error(), StartsWith("Failed to find user: "));
}

// With an empty string the command takes its address from the environment variable, which is
// pointed at the test database for this test. The last check shows that the stored password,
// though needed for the comparison, does not reach the answer.
TEST_F(Login, EmptyConnectionStringUsesTheConfiguredDefault) {
  ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
  auto r = commands::login("", LoginCredentials{"anna", "s3cret"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_THAT(common::json::write(*r).dump(), Not(HasSubstr("password")));
}

}  // namespace
