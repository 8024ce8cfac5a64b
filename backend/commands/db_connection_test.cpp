#include "backend/commands/db_connection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "backend/commands/catalog.hpp"
#include "backend/commands/db_ops.hpp"
#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"
#include "backend/commands/notifications.hpp"
#include "backend/commands/reading_list.hpp"
#include "backend/commands/users.hpp"
#include "common/expected.hpp"
#include "common/text.hpp"
#include "tests/db/test_db.hpp"

namespace {

using commands::db::ConnectStyle;
using commands::db::Fallback;
using commands::testing::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(ObjectIdArgument, AcceptsEitherCaseAndWritesLowercase) {
  auto oid = commands::db::parse_object_id("65A1B2C3D4E5F60718293A4B");
  ASSERT_TRUE(oid) << oid.error();
  EXPECT_EQ(commands::db::to_hex(*oid), "65a1b2c3d4e5f60718293a4b");
}

TEST(ObjectIdArgument, ReasonTexts) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"65a1b2c3d4e5f60718293a4",
       "provided hex string representation must be exactly 12 bytes, instead got: "
       "\"65a1b2c3d4e5f60718293a4\", "
       "length 23"},
      {"",
       "provided hex string representation must be exactly 12 bytes, instead got: \"\", length 0"},
      // Odd length wins over a bad character.
      {"zzz",
       "provided hex string representation must be exactly 12 bytes, instead got: \"zzz\", length "
       "3"},
      // Even but not 12 bytes: still the length reason, even with bad characters.
      {"zz",
       "provided hex string representation must be exactly 12 bytes, instead got: \"zz\", length "
       "2"},
      {"65a1b2c3d4e5f60718293a4b00",
       "provided hex string representation must be exactly 12 bytes, instead got: "
       "\"65a1b2c3d4e5f60718293a4b00\", "
       "length 26"},
      {"65a1b2c3d4e5f6071829zz4b",
       "invalid character 'z' was found at index 20 in the provided hex string: "
       "\"65a1b2c3d4e5f6071829zz4b\""},
      {" 5a1b2c3d4e5f60718293a4b",
       "invalid character ' ' was found at index 0 in the provided hex string: \" "
       "5a1b2c3d4e5f60718293a4b\""},
      // Length counts bytes: 22 ASCII digits and one two-byte letter make 24.
      {"65a1b2c3d4e5f60718293a\xd0\xb6",
       "invalid character '\xc3\x90' was found at index 22 in the provided hex string: "
       "\"65a1b2c3d4e5f60718293a\xd0\xb6\""},
  };
  for (const auto& c : cases) {
    auto oid = commands::db::parse_object_id(c.text);
    ASSERT_FALSE(oid) << c.text;
    EXPECT_EQ(oid.error(), c.reason);
  }
}

TEST(ScrubCredentials, RemovesUserInformation) {
  const std::string uri = "mongodb+srv://reader:p%40ss@cluster0.example.net/?retryWrites=true";
  EXPECT_EQ(commands::settings::scrub_credentials("failed for " + uri + " now", uri),
            "failed for mongodb+srv://cluster0.example.net/?retryWrites=true now");
  // The password on its own, as given and decoded.
  EXPECT_EQ(commands::settings::scrub_credentials("bad password p@ss and p%40ss", uri),
            "bad password *** and ***");
  // Any other connection string in the text.
  EXPECT_EQ(commands::settings::scrub_credentials("mongodb://u:secret@h1:27017,h2/db"),
            "mongodb://h1:27017,h2/db");
  EXPECT_EQ(commands::settings::scrub_credentials("nothing to hide @ all"),
            "nothing to hide @ all");
  // An unescaped '@' in the password: what the driver took for the host goes too.
  const std::string at = "mongodb://u:secret@ret%41pw@db.example.net:27017/?tls=true";
  EXPECT_EQ(commands::settings::scrub_credentials(
                "Failed to resolve 'ret%41pw@db.example.net' or 'retApw@db.example.net'", at),
            "Failed to resolve 'db.example.net' or 'db.example.net'");
  EXPECT_EQ(commands::settings::scrub_credentials("failed for " + at, at),
            "failed for mongodb://db.example.net:27017/?tls=true");
  EXPECT_EQ(commands::settings::scrub_credentials("auth failed for user u:secret", at),
            "auth failed for user ***");
}

// What the driver itself says of `uri`: its error when the string is parsed, when a client is
// made of it, or at the first find through it.
std::string driver_text(const std::string& uri) {
  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri.c_str(), &error);
  if (parsed == nullptr) return error.message;
  mongoc_client_t* client = mongoc_client_new_from_uri_with_error(parsed, &error);
  mongoc_uri_destroy(parsed);
  if (client == nullptr) return error.message;
  mongoc_collection_t* novels = mongoc_client_get_collection(client, "Novel", "novels");
  bson_t filter = BSON_INITIALIZER;
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(novels, &filter, nullptr, nullptr);
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor, &doc)) {
  }
  std::string text = mongoc_cursor_error(cursor, &error) ? error.message : "no error";
  mongoc_cursor_destroy(cursor);
  mongoc_collection_destroy(novels);
  mongoc_client_destroy(client);
  return text;
}

// The driver's own texts for connection strings whose secret it quotes: each loses the whole
// secret, in whatever letter case the driver wrote it, and nothing else; the same when the
// string is the configured default and the call used another one.
TEST(ScrubCredentials, DriverTextsLoseTheWholeSecretAndNothingElse) {
  struct Case {
    const char* what;
    std::string uri;
    std::string quoted;  // what the driver's text holds of the secret
    ::testing::Matcher<std::string> scrubbed;
    std::vector<std::string> secret;  // pieces that must not stand in the text, in any case
  };
  const std::string no_server = "No suitable servers found (`serverSelectionTryOnce` set): ";
  const std::string unescaped =
      " must not have unescaped chars. Percent-encode username and password according to RFC "
      "3986";
  const Case cases[] = {
      {"an unescaped '@' in a mixed-case password: the driver lower-cases the host it quotes",
       "mongodb://reader:Qx7Zv@Kj9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500",
       "'kj9wm@127.0.0.1'",
       ::testing::Eq(no_server + "[Failed to resolve '127.0.0.1']"),
       {"qx7zv", "kj9wm"}},
      {"the same beside a second host",
       "mongodb://reader:Qx7Zv@Kj9Wm@127.0.0.1:1,127.0.0.1:2/?serverSelectionTimeoutMS=500",
       "'kj9wm@127.0.0.1'",
       ::testing::Eq(no_server +
                     "[Failed to resolve '127.0.0.1'] [connection refused calling hello on "
                     "'127.0.0.1:2']"),
       {"qx7zv", "kj9wm"}},
      {"an '@' in a user name without a password",
       "mongodb://Reader@Kj9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500",
       "'kj9wm@127.0.0.1'",
       ::testing::Eq(no_server + "[Failed to resolve '127.0.0.1']"),
       {"kj9wm"}},
      {"a percent-encoded password, quoted as written",
       "mongodb://reader:Qx7%40Kj:9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500",
       "\"Qx7%40Kj:9Wm\"",
       ::testing::Eq("Password \"***\"" + unescaped),
       {"qx7%40kj", "qx7@kj", "9wm"}},
      {"the head of a password before its unescaped '@', which the driver takes for all of it",
       "mongodb://reader:Qx:7Zv@Kj9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500",
       "\"Qx:7Zv\"",
       ::testing::Eq("Password \"***\"" + unescaped),
       {"qx:7zv", "kj9wm"}},
      {"mongodb+srv: the look-up quotes the tail of the password as written",
       "mongodb+srv://reader:Qx7Zv@Kj9Wm@Cluster0.Nobody.invalid/",
       "Kj9Wm@Cluster0",
       ::testing::StartsWith(
           "Failed to look up SRV record \"_mongodb._tcp.Cluster0.Nobody.invalid\": "),
       {"qx7zv", "kj9wm"}},
      {"mongodb+srv with a percent-encoded password",
       "mongodb+srv://reader:Qx7%40Kj:9Wm@Cluster0.Nobody.invalid/",
       "\"Qx7%40Kj:9Wm\"",
       ::testing::Eq("Password \"***\"" + unescaped),
       {"qx7%40kj", "qx7@kj", "9wm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raw = driver_text(c.uri);
    ASSERT_THAT(raw, HasSubstr(c.quoted));
    std::vector<std::string> scrubbed;
    {
      ScopedEnv env(commands::settings::kDefaultUriVariable, std::nullopt);
      scrubbed.push_back(commands::settings::scrub_credentials(raw, c.uri));
    }
    {
      ScopedEnv env(commands::settings::kDefaultUriVariable, c.uri);
      scrubbed.push_back(commands::settings::scrub_credentials(raw, "mongodb://127.0.0.1:1/"));
      scrubbed.push_back(commands::settings::scrub_credentials(raw, ""));
    }
    for (const std::string& text : scrubbed) {
      EXPECT_THAT(text, c.scrubbed) << "driver: " << raw;
      for (const std::string& piece : c.secret)
        EXPECT_THAT(common::ascii_lower(text), Not(HasSubstr(piece))) << text;
    }
    std::printf("%s\n  driver:   %s\n  answered: %s\n", c.what, raw.c_str(), scrubbed[0].c_str());
  }
}

// Text that is not a secret of ours stays as it came: a stored address with a user part is the
// catalogue's own text. Only the known secrets and other connection strings' user parts go.
TEST(ScrubCredentials, OnlyTheSecretsOfTheDatabaseGo) {
  ScopedEnv env(commands::settings::kDefaultUriVariable, std::nullopt);
  struct Case {
    std::string connection, text, scrubbed;
  };
  const std::string at = "mongodb://reader:Qx7Zv@Kj9Wm@127.0.0.1:1/";
  const std::string stored =
      "Failed to fetch novel: invalid type: string "
      "\"https://alice@cdn.example/x\", expected i64";
  const Case cases[] = {
      {at, stored, stored},
      {"", stored, stored},
      {at, "cover https://Alice:pw12@cdn.example/a.png, ftp://bob@files.example/",
       "cover https://Alice:pw12@cdn.example/a.png, ftp://bob@files.example/"},
      // Connection strings that the text quotes lose their user part.
      {"", "quoted mongodb+srv://bob:Pw12@other.example/?x=1 and mongodb://eve@h:27017",
       "quoted mongodb+srv://other.example/?x=1 and mongodb://h:27017"},
      // The known secret in any letter case, wherever it stands.
      {at, "password QX7ZV@KJ9WM, https://kj9wm@cdn.example/",
       "password ***, https://cdn.example/"},
      {"mongodb://reader:Qx7%40Kj9Wm@db.example/", "as Qx7@Kj9Wm and qx7%40kj9wm",
       "as *** and ***"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::settings::scrub_credentials(c.text, c.connection), c.scrubbed) << c.text;
  }
}

// The commands of the issue's report answer with the driver's text, the secret gone.
TEST(Connect, CommandsNeverShowAPasswordWithAnAtInAnyCase) {
  ScopedEnv env(commands::settings::kDefaultUriVariable,
                "mongodb://reader:Qx7Zv@Kj9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500");
  const std::string reason =
      "No suitable servers found (`serverSelectionTryOnce` set): [Failed to resolve '127.0.0.1']";
  const std::string id = "65a1b2c3d4e5f60718293a4b";
  struct Case {
    const char* command;
    std::string answer;  // as answer_text gives it
    std::string error;
  };
  const Case cases[] = {
      {"fetch_online_novels", commands::testing::answer_text(commands::fetch_online_novels("")),
       "Failed to query database: " + reason},
      {"get_novel_by_id", commands::testing::answer_text(commands::get_novel_by_id("", id)),
       "Failed to fetch novel: " + reason},
      {"fetch_novel_chapters",
       commands::testing::answer_text(commands::fetch_novel_chapters("", id)), reason},
      {"fetch_chapter_content",
       commands::testing::answer_text(commands::fetch_chapter_content("", id, false)), reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.answer, "error: " + c.error);
  }
}

class StoredText : public testdb::DbTest {};

// Every command that reads the catalogue quotes a stored value that fails its field whole, an
// address with a user part included, while the connection string it used holds a secret.
TEST_F(StoredText, AnAddressWithAUserPartIsQuotedWhole) {
  const std::string url = "https://alice@cdn.example/x";
  const std::string novel = "65a1b2c3d4e5f60718293a4b";
  const std::string chapter = "65a1b2c3d4e5f60718293a4c";
  const std::string user = "65a1b2c3d4e5f60718293a4d";
  using testdb::oid;
  seed({.novels = {testdb::json(R"({"_id":)" + oid(novel) +
                                R"(,"title":"A","type":"novel","views":")" + url + R"("})")},
        .chapters = {testdb::json(R"({"_id":)" + oid(chapter) + R"(,"novel_id":")" + novel +
                                  R"(","chapter":1,"title":"C","content":"x","views":")" + url +
                                  R"("})")},
        .reading_lists = {testdb::json(R"({"_id":)" + oid(chapter) + R"(,"user_id":)" + oid(user) +
                                       R"(,"novel_id":)" + oid(novel) +
                                       R"(,"progress":{"lastChapter":")" + url + R"("}})")},
        .notifications = {testdb::json(R"({"_id":)" + oid(chapter) + R"(,"userId":)" + oid(user) +
                                       R"(,"type":"t","title":"T","message":"M","isRead":")" + url +
                                       R"("})")}});
  // A configured default with a secret, so that every answer goes through the whole scrubber;
  // the calls themselves name the test server.
  ScopedEnv env(commands::settings::kDefaultUriVariable,
                "mongodb://reader:Qx7Zv@Kj9Wm@127.0.0.1:1/?serverSelectionTimeoutMS=500");
  const std::string quoted = "invalid type: string \"" + url + "\", expected ";
  struct Case {
    const char* command;
    std::string error;
    std::string want;
  };
  auto error_of = [](const auto& answer) {
    return answer ? std::string("no error") : answer.error();
  };
  const Case cases[] = {
      {"get_novel_by_id", error_of(commands::get_novel_by_id(uri(), novel)),
       "Failed to fetch novel: " + quoted + "i64"},
      {"fetch_online_novels", error_of(commands::fetch_online_novels(uri())),
       "Failed to read cursor: " + quoted + "i64"},
      {"fetch_novel_chapters", error_of(commands::fetch_novel_chapters(uri(), novel)),
       quoted + "i64"},
      {"fetch_chapter_content", error_of(commands::fetch_chapter_content(uri(), chapter, false)),
       quoted + "i64"},
      {"get_user_reading_list", error_of(commands::get_user_reading_list(uri(), user)),
       quoted + "i32"},
      {"get_user_notifications", error_of(commands::get_user_notifications(uri(), user, false)),
       quoted + "a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.want) << c.command;
}

TEST(Connect, ParseFailureInEachStyle) {
  struct Case {
    ConnectStyle style;
    const char* prefix;
  };
  for (const Case c : {Case{ConnectStyle::prefixed, "MongoDB connection error: "},
                       Case{ConnectStyle::parse_and_create, "Failed to parse URI: "},
                       Case{ConnectStyle::bare, ""}}) {
    for (const char* uri : {" ", "not a uri", "mongodb://"}) {
      auto conn = commands::db::connect(uri, Fallback::to_default, c.style);
      ASSERT_FALSE(conn) << uri;
      EXPECT_THAT(conn.error(), StartsWith(c.prefix)) << uri;
      EXPECT_GT(conn.error().size(), std::string(c.prefix).size()) << uri;
      if (c.style == ConnectStyle::bare) {
        EXPECT_THAT(conn.error(), Not(StartsWith("MongoDB"))) << uri;
        EXPECT_THAT(conn.error(), Not(StartsWith("Failed"))) << uri;
      }
    }
  }
}

TEST(Connect, EmptyArgumentWithoutFallbackGoesToTheParser) {
  ScopedEnv env(commands::settings::kDefaultUriVariable, testdb::uri());
  auto conn = commands::db::connect("", Fallback::none, ConnectStyle::prefixed);
  ASSERT_FALSE(conn);
  EXPECT_THAT(conn.error(), StartsWith("MongoDB connection error: "));
  EXPECT_THAT(conn.error(), Not(HasSubstr("MIREVEL_MONGODB_URI")));
}

TEST(Connect, EmptyArgumentFallsBackToTheConfiguredDefault) {
  testdb::Client client;
  testdb::reset(client, {.novels = {testdb::json(R"({"title": "From default"})")}});
  ScopedEnv env(commands::settings::kDefaultUriVariable, testdb::uri());
  auto conn = commands::db::connect("", Fallback::to_default, ConnectStyle::prefixed);
  ASSERT_TRUE(conn) << conn.error();
  auto novels = conn->collection("novels");
  commands::db::Doc filter;
  auto cursor = commands::db::find_raw(novels.get(), filter.get(), nullptr);
  ASSERT_TRUE(cursor) << cursor.error();
  const bson_t* doc = nullptr;
  ASSERT_TRUE(cursor->next(doc));
  EXPECT_NE(doc, nullptr);
}

TEST(Connect, NoConfiguredDefaultIsAClearError) {
  ScopedEnv env(commands::settings::kDefaultUriVariable, std::nullopt);
  auto conn = commands::db::connect("", Fallback::to_default, ConnectStyle::parse_and_create);
  ASSERT_FALSE(conn);
  EXPECT_EQ(
      conn.error(),
      "Failed to parse URI: no default connection string is configured (set MIREVEL_MONGODB_URI)");
}

TEST(Connect, ConfiguredDefaultIsNeverShown) {
  const std::string secret_uri =
      "mongodb://reader:TopSecret99@127.0.0.1:1/?serverSelectionTimeoutMS=200&bogus=";
  ScopedEnv env(commands::settings::kDefaultUriVariable, secret_uri);
  auto conn = commands::db::connect("", Fallback::to_default, ConnectStyle::prefixed);
  if (!conn) {
    EXPECT_THAT(conn.error(), Not(HasSubstr("TopSecret99")));
    return;
  }
  auto users = conn->collection("users");
  commands::db::Doc filter;
  auto cursor = commands::db::find_raw(users.get(), filter.get(), nullptr);
  ASSERT_FALSE(cursor);
  EXPECT_THAT(conn->scrub(cursor.error()), Not(HasSubstr("TopSecret99")));
}

// A password with an unescaped '@': the driver takes the first '@' as the end of the user
// information and the rest of the password as part of the host, which its errors then quote.
TEST(Connect, AnUnescapedAtInThePasswordIsNeverShown) {
  for (const std::string uri :
       {"mongodb://reader:secret@retpw@127.0.0.1:1/?serverSelectionTimeoutMS=200",
        "mongodb://reader:sec@ret@pw99@127.0.0.1:1/?serverSelectionTimeoutMS=200",
        "mongodb://reader@retpw@127.0.0.1:1/?serverSelectionTimeoutMS=200"}) {
    SCOPED_TRACE(uri);
    ScopedEnv env(commands::settings::kDefaultUriVariable, uri);
    auto conn = commands::db::connect("", Fallback::to_default, ConnectStyle::prefixed);
    std::string error;
    if (!conn) {
      error = conn.error();
    } else {
      auto users = conn->collection("users");
      commands::db::Doc filter;
      auto cursor = commands::db::find_raw(users.get(), filter.get(), nullptr);
      ASSERT_FALSE(cursor);
      error = conn->scrub(cursor.error());
    }
    for (const char* secret : {"secret", "retpw", "ret@", "pw99", "sec@"}) {
      EXPECT_THAT(error, Not(HasSubstr(secret))) << error;
    }
  }
}

TEST(Connect, SrvHostThatDoesNotResolveIsAParseFailure) {
  // The host look-up happens while the client is made; it is still the connection string's fault.
  auto conn = commands::db::connect("mongodb+srv://reader:pw12345@cluster0.nobody.invalid/",
                                    Fallback::none, ConnectStyle::prefixed);
  ASSERT_FALSE(conn);
  EXPECT_THAT(conn.error(), StartsWith("MongoDB connection error: "));
  EXPECT_THAT(conn.error(), HasSubstr("SRV"));
  EXPECT_THAT(conn.error(), Not(HasSubstr("pw12345")));
  auto styled = commands::db::connect("mongodb+srv://cluster0.nobody.invalid/", Fallback::none,
                                      ConnectStyle::parse_and_create);
  ASSERT_FALSE(styled);
  EXPECT_THAT(styled.error(), StartsWith("Failed to parse URI: "));
}

// Everything written to file descriptor 2 while `run` runs: the driver writes with fprintf.
std::string stderr_during(const std::function<void()>& run) {
  std::fflush(stderr);
  char path[] = "/tmp/mirevel-stderr-XXXXXX";
  const int file = ::mkstemp(path);
  if (file < 0) return "mkstemp failed";
  ::unlink(path);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string out;
  char buf[4096];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(file);
  return out;
}

class DriverLog : public testdb::DbTest {};

// The back end logs nothing: the driver's lines (a warning for an option the driver does not
// know, an error for a server it cannot reach) never reach standard error, whatever their level.
TEST_F(DriverLog, DatabaseCallsWriteNothingToStandardError) {
  const std::string user = "65a1b2c3d4e5f60718293a01";
  const std::string novel = "65a1b2c3d4e5f60718293aa1";
  const std::string written = stderr_during([&] {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(commands::add_to_reading_list(uri(), user, novel, "reading"));
      ASSERT_TRUE(commands::get_user_reading_list(uri(), user));
    }
    auto odd = commands::db::connect(uri() + "&notAnOptionOfTheDriver=1", Fallback::none,
                                     ConnectStyle::prefixed);
    ASSERT_TRUE(odd) << odd.error();
    auto users = odd->collection("users");
    commands::db::Doc filter;
    ASSERT_TRUE(commands::db::find_raw(users.get(), filter.get(), nullptr));
    EXPECT_FALSE(commands::get_user_reading_list(
        "mongodb://reader:TopSecret99@127.0.0.1:1/?serverSelectionTimeoutMS=200&bogus=", user));
    mongoc_log(MONGOC_LOG_LEVEL_ERROR, "mongoc", "an error line of the driver");
    mongoc_log(MONGOC_LOG_LEVEL_WARNING, "client", "a warning line of the driver");
  });
  EXPECT_EQ(written, "");
}

TEST(Connect, TimeoutsTheConnectionStringLeavesUnsetGetOurs) {
  struct Case {
    const char* uri;
    std::int32_t connect, selection, socket;
  };
  using commands::db::kConnectTimeoutMs, commands::db::kServerSelectionTimeoutMs,
      commands::db::kSocketTimeoutMs;
  const Case cases[] = {
      {"mongodb://127.0.0.1/", kConnectTimeoutMs, kServerSelectionTimeoutMs, kSocketTimeoutMs},
      {"mongodb://127.0.0.1/?connectTimeoutMS=1234", 1234, kServerSelectionTimeoutMs,
       kSocketTimeoutMs},
      // Option names are read in any case.
      {"mongodb://127.0.0.1/?SERVERSELECTIONTIMEOUTMS=200&sockettimeoutms=60000", kConnectTimeoutMs,
       200, 60000},
      {"mongodb://u:p@127.0.0.1/?socketTimeoutMS=90000&connectTimeoutMS=7000&"
       "serverSelectionTimeoutMS=8000&appName=Novel",
       7000, 8000, 90000},
  };
  for (const auto& c : cases) {
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(c.uri, &error);
    ASSERT_NE(uri, nullptr) << c.uri << ": " << error.message;
    commands::db::apply_default_timeouts(uri);
    EXPECT_EQ(mongoc_uri_get_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, -1), c.connect)
        << c.uri;
    EXPECT_EQ(mongoc_uri_get_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, -1),
              c.selection)
        << c.uri;
    EXPECT_EQ(mongoc_uri_get_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, -1), c.socket)
        << c.uri;
    mongoc_uri_destroy(uri);
  }
}

using Clock = std::chrono::steady_clock;

// Far below the driver's own defaults (10 s to connect, 5 minutes for a reply), and far above
// what the time-outs chosen should take, so that a slow machine does not fail it.
constexpr auto kGenerous = std::chrono::seconds(60);

TEST(FrozenDatabase, ACallToAFrozenServerIsAnsweredWithItsConnectionErrorWithinTheTimeouts) {
  // A connection string without any option: our time-outs apply.
  const std::string uri = testdb::bare_uri();
  testdb::Client client;
  testdb::reset(client, {.novels = {testdb::json(R"({"title": "A", "type": "novel"})")}});
  struct Case {
    const char* command;
    std::function<std::string()> call;  // the answer as answer_text gives it
    const char* prefix;
  };
  const std::vector<Case> cases = {
      {"fetch_online_novels",
       [&] { return commands::testing::answer_text(commands::fetch_online_novels(uri)); },
       "error: Failed to query database: "},
      {"get_novel_by_id",
       [&] {
         return commands::testing::answer_text(
             commands::get_novel_by_id(uri, "65a1b2c3d4e5f60718293a4b"));
       },
       "error: Failed to fetch novel: "},
      {"login",
       [&] {
         return commands::testing::answer_text(
             commands::login(uri, commands::LoginCredentials{"reader", "pw"}));
       },
       "error: Failed to find user: "},
  };
  std::vector<std::future<std::string>> answers;
  std::vector<Clock::duration> took(cases.size());
  {
    testdb::Frozen frozen;
    const auto start = Clock::now();
    // At once, as the UI sends them: each call opens its own connection.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      answers.push_back(std::async(std::launch::async, [&, i] {
        auto answer = cases[i].call();
        took[i] = Clock::now() - start;
        return answer;
      }));
    }
    for (auto& a : answers) a.wait();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    const std::string answer = answers[i].get();
    EXPECT_THAT(answer, StartsWith(cases[i].prefix));
    EXPECT_THAT(answer, HasSubstr("No suitable servers found"));
    EXPECT_LT(took[i], kGenerous);
    std::printf("%s on a frozen server: %.1f s: %s\n", cases[i].command,
                std::chrono::duration<double>(took[i]).count(), answer.c_str());
  }
  // The server, going on, answers the same connection string again.
  auto again = commands::fetch_online_novels(uri);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->size(), 1u);
}

TEST(FrozenDatabase, AServerThatFreezesInTheMiddleOfACallIsGivenUpAfterTheSocketTimeout) {
  testdb::Client client;
  testdb::reset(client, {.novels = {testdb::json(R"({"title": "A"})")}});
  auto conn = commands::db::connect(testdb::bare_uri(), Fallback::none, ConnectStyle::prefixed);
  ASSERT_TRUE(conn) << conn.error();
  auto novels = conn->collection("novels");
  commands::db::Doc filter;
  auto read_all = [&]() -> common::Expected<void> {
    auto cursor = commands::db::find_raw(novels.get(), filter.get(), nullptr);
    if (!cursor) return common::unexpected(cursor.error());
    const bson_t* doc = nullptr;
    do {
      if (auto step = cursor->next(doc); !step) return common::unexpected(step.error());
    } while (doc != nullptr);
    return {};
  };
  // The connection is made and the server has answered once.
  ASSERT_TRUE(read_all());
  testdb::Frozen frozen;
  const auto start = Clock::now();
  auto read = read_all();
  const auto took = Clock::now() - start;
  ASSERT_FALSE(read);
  EXPECT_GE(took,
            std::chrono::milliseconds(commands::db::kSocketTimeoutMs) - std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::milliseconds(commands::db::kSocketTimeoutMs) + kGenerous);
  std::printf("frozen in the middle of a call: %.1f s: %s\n",
              std::chrono::duration<double>(took).count(), read.error().c_str());
}

}  // namespace
