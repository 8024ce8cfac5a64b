// The command registry through the shell's real command bridge, on the test platform: names,
// argument decoding, injected values, sync and async answering, faults.

#include "backend/lib/registry.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "backend/commands/local_documents.hpp"
#include "backend/documents/test_archives.hpp"
#include "backend/files/test_support.hpp"
#include "backend/offline/managed_storage.hpp"
#include "backend/shell/dialog.hpp"
#include "backend/shell/key_value_store.hpp"
#include "backend/shell/test_platform.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/commands.hpp"
#include "common/json_read.hpp"
#include "tests/db/test_db.hpp"

namespace {

using files::testing::ScopedEnv;
using files::testing::ScratchDir;
using shell::PageReply;
using shell::Payload;

// A path in a directory that is not there. A body that receives it fails by itself, so its error
// shows that the arguments were accepted.
const std::string kNotFound = "/nonexistent/mirevel-registry-test/book.cbz";

// Spells the text out instead of calling lib::invalid_args, so a change of wording there makes
// these tests fail.
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
// The key and the command each appear twice, once in the frame and once in the reason from
// Call::lookup: missing("name", "greet") is "invalid args `name` for command `greet`: command
// greet missing required key name".
std::string missing(std::string_view key, std::string_view command) {
  return invalid(key, command,
                 "command " + std::string(command) + " missing required key " + std::string(key));
}
// The refusal of a payload marked as bytes. Call::lookup makes it before it looks at the content,
// so bytes that happen to be good JSON get it too.
std::string bytes_payload(std::string_view key, std::string_view command) {
  return invalid(key, command,
                 "command " + std::string(command) + " expected a value for key " +
                     std::string(key) + " but the IPC call used a bytes payload");
}
// Stands for any answer of the body itself: not an argument or state refusal.
const std::string kBody = "(the body's own answer)";

// What one call got back. The answers are a list, not a single value, so that a second answer to
// the same call can be seen and counted.
struct Sent {
  std::vector<PageReply> answers;
  bool answered_inline = false;  // before invoke() returned
};

// Gives each test an application of its own on the test platform, with the registry's handler and
// the two plug-ins its commands use here: the dialog for pick_file and the key-value store for the
// saved login. The tests send calls through invoke() as a page would, so the shell's bridge and
// the answering are covered together with the registry.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { build(true); }
  void TearDown() override {
    // A failed ASSERT in build leaves only that function, so the tear-down still runs, possibly
    // with no application.
    if (app) app->shutdown();
    app.reset();
  }

  // May be called again within a test. The new application then replaces the one from SetUp, and
  // with it the state that one managed.
  void build(bool manage_store) {
    shell::Context context;
    context.identifier = "com.farwhist.mirevel";
    // No page is loaded in these tests, so each asset lookup may find nothing.
    context.assets = [](std::string_view) { return std::optional<shell::AssetResponse>(); };
    shell::Builder builder;
    builder.plugin(std::make_unique<shell::DialogPlugin>())
        .plugin(std::make_unique<shell::KeyValueStorePlugin>())
        .invoke_handler(lib::command_handler());
    auto built = std::move(builder).build(std::move(context), platform);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    if (manage_store) {
      // This is what Call::storage later finds through try_state; without it the offline commands
      // are refused. The resolver takes a handle and asks it for the data directory when it is
      // called, which leads into the scratch directory set up below.
      app->manage<offline::ManagedStorage>(
          offline::DataDirResolver([handle = app->handle()] { return handle.data_dir(); }));
    }
    ASSERT_TRUE(app->run_setup());
  }

  // Sends one call and waits for its answer; checks it is answered exactly once.
  Sent call(const std::string& name, std::string body, bool raw = false) {
    // Shared with the reply callback, so an answer that comes after this function has returned
    // still has somewhere to go.
    auto sent = std::make_shared<Sent>();
    // An answer sent in pieces is read whole here, as a transport would read it.
    app->invoke(name, Payload{raw, std::move(body)}, [sent](PageReply a) {
      a.make_whole();
      sent->answers.push_back(std::move(a));
    });
    // Must be read before the queue is pumped: at this point an answer can only have come from
    // within invoke().
    sent->answered_inline = !sent->answers.empty();
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. A
    // caller must therefore check that there is an answer before it uses the first one.
    EXPECT_TRUE(platform.pump_until([&] { return !sent->answers.empty(); }))
        << name << " never answered";
    // A second answer would arrive through the queue as well.
    platform.pump_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(sent->answers.size(), 1u) << name;
    return *sent;
  }

#ifdef MIREVEL_TEST_HOOKS
  // A scripted picker would answer before the test platform's dialog.
  ScopedEnv no_picks{shell::kScriptedPicksEnv, std::nullopt};
#endif
  // No database and no probe address: those bodies answer at once, without the network.
  ScopedEnv no_database{"MIREVEL_MONGODB_URI", std::nullopt};
  ScopedEnv no_probe{"MIREVEL_PROBE_URL", std::nullopt};
  ScratchDir data_home{"mirevel-registry"};
  // Sends the application's data directory into the scratch directory. It has to follow data_home,
  // whose path it reads when it is initialised.
  ScopedEnv xdg{"XDG_DATA_HOME", data_home.path().string()};
  shell::testing::TestPlatform platform;
  // Declared last and so destroyed first, while the platform it was built on and the environment
  // set above are still there.
  std::unique_ptr<shell::App> app;
};

// ---- Names ------------------------------------------------------------------------------------

TEST(CommandTable, EveryNameIsFoundAtItsOwnIndexAndNoOther) {
  // Every name of the list is found at its own index, and nothing else is found.
  const auto& table = common::kCommands;
  // A set, so a name that the list holds twice makes it smaller than the table, which the size
  // check below reports.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    names.insert(table[i]->name);
    EXPECT_EQ(lib::find_command(table[i]->name), i) << table[i]->name;
  }
  EXPECT_EQ(names.size(), table.size());
  // Near misses by case, by a space, by one letter more or fewer, and by one changed letter at the
  // same length ("greeu"). The alphabet string has 23 letters, a length that no command name has,
  // and the last entry is the empty name.
  for (std::string_view near : {"Greet", "greet ", " greet", "gree", "greeu", "GREET", "loginn",
                                "pick_filE", "get_offline_novels_", "mark_all_notifications_rea",
                                "abcdefghijklmnopqrstuvw", "mark_all_notifications_read_x", ""}) {
    EXPECT_FALSE(lib::find_command(near)) << '"' << near << '"';
  }
  // The explicit length keeps the NUL in the name. Made from the bare literal, the view would end
  // before it and be the real command "greet".
  EXPECT_FALSE(lib::find_command(std::string_view("greet\0", 6)));
  EXPECT_FALSE(lib::find_command(std::string(4096, 'g')));
}

TEST_F(RegistryTest, UnknownAndNearMissNamesAreRefusedByTheShellWithTheNameAsSent) {
  // Built with its length for the same reason as above: six bytes, the last a NUL.
  const std::string nul_name("greet\0", 6);
  for (const std::string& name : std::vector<std::string>{
           "Greet", "greet ", "gree", "abcdefghijklmnopqrstuvw", "novel_id", nul_name, ""}) {
    // The payload is a good one for greet, so a near miss wrongly taken for that command would
    // succeed and be noticed.
    Sent s = call(name, R"({"name":"abc"})");
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_FALSE(s.answers[0].ok);
    // The name comes back byte for byte. For nul_name the expected text holds a NUL in its middle,
    // and the comparison of two std::string values covers what follows it.
    EXPECT_EQ(s.answers[0].body, "Command " + name + " not found");
  }
}

// ---- Arguments --------------------------------------------------------------------------------

struct ArgCase {
  // Names the case in a failure's trace; it is not part of the call.
  const char* what;
  std::string command;
  std::string body;
  // True sends the body as a bytes payload, which an argument read refuses whatever it contains.
  bool raw;
  // Not compared when `expected` is kBody, since the body may then succeed or fail.
  bool ok;
  std::string expected;  // the whole answer body
};

// Sends a table of payloads and compares the whole answer, so the wording of each refusal is fixed
// as well. The calls share one application and their order matters: the "extra field skipped" case
// saves a login, and the clear_user_session case after it removes that login before
// load_saved_user is expected to answer null.
TEST_F(RegistryTest, ArgumentCases) {
  // The quotation marks belong to the expected text, because a successful answer is JSON while an
  // error is bare text.
  const std::string greet_ok = "\"Hello, abc! Welcome to your reading room.\"";
  // The index cases show that the form of a number counts and not just its value: 1.0 and 1e2 are
  // whole numbers but are read as floating point and refused. 18446744073709551616 is 2^64, one
  // more than 64 bits can hold, so it too arrives as floating point and is reported as
  // 18446744073709552000.0.
  const std::vector<ArgCase> cases = {
      {"greet answers", "greet", R"({"name":"abc"})", false, true, greet_ok},
      {"extra keys ignored", "greet", R"({"x":[1,{"y":2}],"name":"abc","z":null})", false, true,
       greet_ok},
      {"top-level repeat: last value", "greet", R"({"name":1,"name":"abc"})", false, true,
       greet_ok},
      {"missing key", "greet", "{}", false, false, missing("name", "greet")},
      {"key in another case", "greet", R"({"Name":"abc"})", false, false, missing("name", "greet")},
      {"null is not text", "greet", R"({"name":null})", false, false,
       invalid("name", "greet", "invalid type: null, expected a string")},
      {"number is not text", "greet", R"({"name":5})", false, false,
       invalid("name", "greet", "invalid type: integer `5`, expected a string")},
      {"bytes payload", "greet", R"({"name":"abc"})", true, false, bytes_payload("name", "greet")},
      {"array payload", "greet", R"(["abc"])", false, false, missing("name", "greet")},
      {"text payload", "greet", R"("abc")", false, false, missing("name", "greet")},
      {"empty payload", "greet", "", false, false, missing("name", "greet")},
      {"number payload", "greet", "5", false, false, missing("name", "greet")},
      {"null payload", "greet", "null", false, false, missing("name", "greet")},
      {"blank payload", "greet", " \r\n\t", false, false, missing("name", "greet")},
      // A payload that is not JSON at all is no JSON object either.
      {"unreadable payload", "greet", R"({"name":)", false, false, missing("name", "greet")},
      {"object then more", "greet", R"({"name":"abc"} {})", false, false, missing("name", "greet")},
      {"not JSON", "greet", "name=abc", false, false, missing("name", "greet")},
      {"invalid UTF-8 in the object", "greet", "{\"name\":\"\xff\"}", false, false,
       missing("name", "greet")},
      {"unreadable payload, async", "fetch_online_novels", R"({"mongoUri":""])", false, false,
       missing("mongoUri", "fetch_online_novels")},
      {"unreadable payload, record", "save_novel_for_offline", "{\"novel\":{", false, false,
       missing("novel", "save_novel_for_offline")},
      {"bytes payload that reads as JSON", "get_offline_novel", R"({"novelId":"n"})", true, false,
       bytes_payload("novelId", "get_offline_novel")},

      {"index -1", "get_archive_page", R"({"path":"p","pageIndex":-1})", false, false,
       invalid("pageIndex", "get_archive_page", "invalid value: integer `-1`, expected usize")},
      {"index 1.5", "get_archive_page", R"({"path":"p","pageIndex":1.5})", false, false,
       invalid("pageIndex", "get_archive_page",
               "invalid type: floating point `1.5`, expected usize")},
      {"index 1.0", "get_archive_page", R"({"path":"p","pageIndex":1.0})", false, false,
       invalid("pageIndex", "get_archive_page",
               "invalid type: floating point `1.0`, expected usize")},
      {"index 1e2", "get_archive_page", R"({"path":"p","pageIndex":1e2})", false, false,
       invalid("pageIndex", "get_archive_page",
               "invalid type: floating point `100.0`, expected usize")},
      {"index 2^64", "get_archive_page", R"({"path":"p","pageIndex":18446744073709551616})", false,
       false,
       invalid("pageIndex", "get_archive_page",
               "invalid type: floating point `18446744073709552000.0`, expected usize")},
      {"index 1e23", "get_archive_page", R"({"path":"p","pageIndex":1e23})", false, false,
       invalid("pageIndex", "get_archive_page",
               "invalid type: floating point `100000000000000000000000.0`, expected usize")},
      {"index as text", "get_archive_page", R"({"path":"p","pageIndex":"0"})", false, false,
       invalid("pageIndex", "get_archive_page", "invalid type: string \"0\", expected usize")},
      {"index missing", "get_archive_page", R"({"path":"p"})", false, false,
       missing("pageIndex", "get_archive_page")},
      {"first failing argument only", "read_epub_chapter", "{}", false, false,
       missing("path", "read_epub_chapter")},
      {"path before index", "read_epub_chapter", R"({"path":3,"chapterIndex":-1})", false, false,
       invalid("path", "read_epub_chapter", "invalid type: integer `3`, expected a string")},

      {"snake_case key", "get_offline_novel", R"({"novel_id":"n"})", false, false,
       missing("novelId", "get_offline_novel")},
      {"novelId before chapterId", "get_offline_chapter", "{}", false, false,
       missing("novelId", "get_offline_chapter")},
      {"offline read reaches its body", "get_offline_chapter", R"({"novelId":"n","chapterId":"c"})",
       false, true, "null"},
      {"boolean as text", "download_chapter",
       R"({"mongoUri":"","novelId":"n","chapterId":"c","isManga":"true"})", false, false,
       invalid("isManga", "download_chapter", "invalid type: string \"true\", expected a boolean")},
      {"empty mongoUri is text", "fetch_chapter_content",
       R"({"mongoUri":"","chapterId":"c","isManga":false})", false, false, kBody},
      {"unreadOnly", "get_user_notifications", R"({"mongoUri":"","userId":"u","unreadOnly":0})",
       false, false,
       invalid("unreadOnly", "get_user_notifications",
               "invalid type: integer `0`, expected a boolean")},
      {"async bytes payload", "fetch_online_novels", "{}", true, false,
       bytes_payload("mongoUri", "fetch_online_novels")},
      {"status may be empty", "add_to_reading_list",
       R"({"mongoUri":"","userId":"u","novelId":"n","status":""})", false, false, kBody},

      {"record: missing key", "save_novel_for_offline", "{}", false, false,
       missing("novel", "save_novel_for_offline")},
      {"record: empty credentials", "login", R"({"mongoUri":"","credentials":{}})", false, false,
       invalid("credentials", "login", "missing field `username`")},
      {"record: missing password", "login", R"({"mongoUri":"","credentials":{"username":"a"}})",
       false, false, invalid("credentials", "login", "missing field `password`")},
      {"record: not an object", "login", R"({"mongoUri":"","credentials":"a:b"})", false, false,
       invalid("credentials", "login",
               "invalid type: string \"a:b\", expected struct LoginCredentials")},
      // A field the text repeats inside a record collapses to its last value like any other
      // key: the first (refused) value is never read, and no repeat is reported.
      {"record: repeated field, last value", "login",
       R"({"mongoUri":"","credentials":{"username":1,"password":"p","username":"b"}})", false,
       false, kBody},
      {"record: repeated record key, last value", "login",
       R"({"mongoUri":"","credentials":{},"credentials":{"username":"a","password":"p"}})", false,
       false, kBody},
      {"record: first missing in declaration order", "save_user_session",
       R"({"user":{"username":"u"}})", false, false,
       invalid("user", "save_user_session", "missing field `email`")},
      {"record: counter fraction", "save_user_session",
       R"({"user":{"username":"u","email":"e","role":"r","xp":1.5,"level":1,"coins":1}})", false,
       false,
       invalid("user", "save_user_session", "invalid type: floating point `1.5`, expected i32")},
      {"record: null password", "save_user_session",
       R"({"user":{"username":"u","email":"e","role":"r","xp":1,"level":1,"coins":1,"password":null}})",
       false, false, invalid("user", "save_user_session", "invalid type: null, expected a string")},
      {"record: extra field skipped", "save_user_session",
       R"({"user":{"username":"u","email":"e","role":"r","xp":1,"level":1,"coins":1,"createdAt":5}})",
       false, true, "null"},
      {"record: novel tags", "save_novel_for_offline",
       R"({"novel":{"title":"t","type":"novel","coverUrl":"","description":"","author":"a","tags":[1],"chapters":3}})",
       false, false,
       invalid("novel", "save_novel_for_offline", "invalid type: integer `1`, expected a string")},

      // Commands that read no argument accept any payload.
      {"no arguments: bytes", "check_internet_connection", "\x01\x02", true, true, "false"},
      {"no arguments: garbage", "clear_user_session", "not json", false, true, "null"},
      {"no arguments: array", "load_saved_user", "[]", false, true, "null"},
      {"no arguments: bytes (offline list)", "get_offline_novels", "", true, true, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sent s = call(c.command, c.body, c.raw);
    ASSERT_EQ(s.answers.size(), 1u);
    // These cases prove only that the call got past the registry. What the body answers is left
    // open; just the two refusals made before a body runs are ruled out.
    if (c.expected == kBody) {
      EXPECT_FALSE(s.answers[0].body.starts_with("invalid args")) << s.answers[0].body;
      EXPECT_FALSE(s.answers[0].body.starts_with("state not managed")) << s.answers[0].body;
    } else {
      EXPECT_EQ(s.answers[0].ok, c.ok);
      EXPECT_EQ(s.answers[0].body, c.expected);
    }
    // Sync commands answer before the registry returns, async ones from their task afterwards.
    const auto id = lib::find_command(c.command);
    ASSERT_TRUE(id);
    // The expected timing comes from the command's declared mode, so a command moved from sync to
    // async needs no change here. Argument errors follow the same rule as answers: a refused async
    // call is still answered from its task.
    EXPECT_EQ(s.answered_inline, common::kCommands[*id]->mode == common::Mode::sync);
  }
}

TEST_F(RegistryTest, ArgumentsAreBoundedAndReadInLinearTime) {
  // Distinct keys, every tenth repeated, `name` last: within the value bound it is answered
  // (this shape once blocked the main thread for most of a minute); past it, refused.
  const auto keys = [](std::size_t distinct) {
    // Builds an object of distinct + distinct/10 + 1 members. For 90,000 that is 90,000 + 9,000 +
    // 1 = 99,001 values, under the bound of 100,000; for 91,000 it is 91,000 + 9,100 + 1 =
    // 100,101, over it. Repeats count because the bound applies during the parse, before
    // duplicates are collapsed.
    std::string body = "{";
    for (std::size_t i = 0; i < distinct; ++i) {
      body += "\"k" + std::to_string(i) + "\":0,";
      if (i % 10 == 0) body += "\"k" + std::to_string(i) + "\":1,";
    }
    // With `name` at the end, finding it means that the whole object has been read.
    return body + R"("name":"abc"})";
  };
  const std::string greet_ok = "\"Hello, abc! Welcome to your reading room.\"";
  // With an empty reason this is just the frame "invalid args `name` for command `greet`: ", to
  // which each case adds the start of the reason it expects.
  const auto refused = [](std::string_view key, std::string_view command) {
    return invalid(key, command, "");
  };
  struct Case {
    std::string what, command, body;
    bool ok;
    std::string answer;  // the whole answer, or the start of an argument error
  };
  // A bound that is passed is reported under the first argument the command asks for, even where
  // that argument is present and good, as `name` is in the last case. There the padding alone is
  // 64 MiB, so the rest of the text takes it over the limit. In the nested case `{"user":` takes 8
  // columns, so column 136 is the 128th opening bracket.
  const Case cases[] = {
      {"90,000 keys", "greet", keys(90000), true, greet_ok},
      {"more than 100,000 values", "greet", keys(91000), false,
       refused("name", "greet") + "more than 100000 values at line 1 column "},
      {"58,000 levels", "save_user_session",
       R"({"user":)" + std::string(58000, '[') + std::string(58000, ']') + "}", false,
       refused("user", "save_user_session") + "recursion limit exceeded at line 1 column 136"},
      {"more than 64 MiB", "greet",
       R"({"name":"abc","pad":")" + std::string(std::size_t{64} << 20, 'x') + "\"}", false,
       refused("name", "greet") + "arguments larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sent s = call(c.command, c.body);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0].ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(s.answers[0].body, c.answer);
    } else {
      // Only the start is compared, as the expected text for too many values stops before the
      // column number. The failure message is cut to 300 characters to keep the log readable.
      EXPECT_TRUE(s.answers[0].body.starts_with(c.answer)) << s.answers[0].body.substr(0, 300);
    }
  }
}

// Sends each name through the JSON reader on the way in and the text writer on the way out, so a
// fault in either shows as a difference from the library's own output.
TEST_F(RegistryTest, TextAnswersAreTheSameJsonAsNlohmannWrites) {
  // Text answers take the exact-size writer; nlohmann's is the reference.
  using namespace std::string_literals;
  const std::string names[] = {
      "nul\0 ctl\x01\x1f del\x7f \b\f\n\r\t quote\" back\\ slash/ é 中 😀"s,
      std::string(1000, '\0'),
      "",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string body = nlohmann::json{{"name", name}}.dump();
    Sent s = call("greet", body);
    ASSERT_TRUE(s.answers[0].ok) << s.answers[0].body;
    // The expected value is dumped from the whole greeting, quotation marks included, and must
    // match byte for byte: an escape that is equally valid but spelled differently would fail.
    EXPECT_EQ(s.answers[0].body,
              nlohmann::json("Hello, " + name + "! Welcome to your reading room.").dump());
  }
}

TEST_F(RegistryTest, IndexesOfTheWholeRangeReachTheBody) {
  // The two ends of the unsigned 64-bit range; the second is 2^64 - 1. One more is refused as
  // floating point, as the argument cases show.
  for (const char* index : {"0", "18446744073709551615"}) {
    SCOPED_TRACE(index);
    Sent s = call("get_archive_page",
                  std::string(R"({"path":")") + kNotFound + R"(","pageIndex":)" + index + "}");
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_FALSE(s.answers[0].ok);
    // The file does not exist, so the call fails either way. What matters is that the error is the
    // body's and not an argument refusal, which shows that the largest index was read as a valid
    // one.
    EXPECT_FALSE(s.answers[0].body.starts_with("invalid args")) << s.answers[0].body;
    EXPECT_TRUE(s.answered_inline);
  }
  Sent s = call("open_file", R"({"path":"notes.docx"})");
  // The test makes no such file, yet the answer speaks of the format and not of a missing file. An
  // error from a body reaches the page as it is, without the "invalid args" frame.
  EXPECT_EQ(s.answers[0].body, "Unsupported file format");
}

TEST_F(RegistryTest, ARepeatedFieldInsideARecordIsReadWithItsLastValue) {
  // The saved login shows what the body received.
  Sent saved =
      call("save_user_session", R"({"user":{"username":1,"email":"e","role":"r","xp":1,"level":2,)"
                                R"("coins":3,"username":"second"}})");
  // Had the first `username` been read, the number 1 would have been refused as not a string, and
  // nothing would have been saved.
  ASSERT_TRUE(saved.answers[0].ok) << saved.answers[0].body;
  Sent loaded = call("load_saved_user", "{}");
  ASSERT_TRUE(loaded.answers[0].ok) << loaded.answers[0].body;
  // Fields come back in the record's own order, not the order sent: `username` was last in the
  // payload and is second here. The two fields that were not sent are written as null instead of
  // being left out.
  EXPECT_EQ(loaded.answers[0].body,
            R"({"_id":null,"username":"second","email":"e","role":"r","avatarUrl":null,"xp":1,)"
            R"("level":2,"coins":3})");
  EXPECT_EQ(call("clear_user_session", "{}").answers[0].body, "null");
  // After the clear, no saved login is a successful null and not an error.
  EXPECT_EQ(call("load_saved_user", "{}").answers[0].body, "null");
}

TEST_F(RegistryTest, TheOfflineCommandsShareTheManagedStore) {
  // "title" repeated: read once, with its last value.
  Sent saved = call("save_novel_for_offline",
                    R"({"novel":{"_id":"n1","title":1,"type":"novel","coverUrl":"c",)"
                    R"("description":"d","author":"a","tags":["x"],"chapters":2,"title":"T"}})");
  ASSERT_TRUE(saved.answers[0].ok) << saved.answers[0].body;
  // The save is answered from its task, not before invoke() returned. Because call() waits for
  // that answer, the reads below cannot overtake the save.
  EXPECT_FALSE(saved.answered_inline);
  Sent novel = call("get_offline_novel", R"({"novelId":"n1"})");
  ASSERT_TRUE(novel.answers[0].ok) << novel.answers[0].body;
  EXPECT_NE(novel.answers[0].body.find(R"("title":"T")"), std::string::npos)
      << novel.answers[0].body;
  // The novel is saved but no chapter of it was downloaded, so the answer is false and not an
  // error.
  EXPECT_EQ(call("is_chapter_downloaded", R"({"novelId":"n1","chapterId":"c1"})").answers[0].body,
            "false");
  // Shows where the data directory comes from: XDG_DATA_HOME, then the application's identifier,
  // then the store's file.
  EXPECT_TRUE(std::filesystem::exists(data_home / "com.farwhist.mirevel" / "offline_storage.json"));
  // A body's error is passed on as plain text, without JSON quotation marks. The id "nx" was never
  // saved, so the novel is what is missing, before any chapter is looked for.
  EXPECT_EQ(call("remove_offline_chapter", R"({"novelId":"nx","chapterId":"c1"})").answers[0].body,
            "Novel nx not found");
  EXPECT_EQ(call("remove_offline_novel", R"({"novelId":"n1"})").answers[0].body, "true");
  // Once the novel is removed, the single read answers null and the list is empty; neither is an
  // error.
  EXPECT_EQ(call("get_offline_novel", R"({"novelId":"n1"})").answers[0].body, "null");
  EXPECT_EQ(call("get_offline_novels", "{}").answers[0].body, "[]");
}

TEST_F(RegistryTest, PickFileAsksTheDialogWithTheDocumentFiltersWhateverThePayload) {
  platform.dialog_answer = "/tmp/books/A book.epub";
  // A bytes payload that is not even UTF-8. The command reads no argument, so Call::lookup never
  // runs and nothing looks at the payload.
  Sent s = call("pick_file", "\xff\xfe", true);
  ASSERT_EQ(s.answers.size(), 1u);
  EXPECT_TRUE(s.answers[0].ok);
  EXPECT_EQ(s.answers[0].body, R"("/tmp/books/A book.epub")");
  EXPECT_TRUE(s.answered_inline);
  // Must hold before last_dialog is read: one dialog was shown, so the filters below are those of
  // this call.
  ASSERT_EQ(platform.dialogs_shown, 1);
  const auto& expected = commands::document_filters();
  // An ASSERT, since the loop indexes both lists by the length of the expected one.
  ASSERT_EQ(platform.last_dialog.filters.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(platform.last_dialog.filters[i].name, expected[i].name);
    EXPECT_EQ(platform.last_dialog.filters[i].extensions, expected[i].extensions);
  }

  // With no answer set, the test dialog gives no path, as when a user closes it. That is a
  // successful null, so the page can tell it from a failure.
  platform.dialog_answer.reset();
  s = call("pick_file", "{}");
  EXPECT_TRUE(s.answers[0].ok);
  EXPECT_EQ(s.answers[0].body, "null");
}

TEST_F(RegistryTest, StorageNotManagedIsRefusedBeforeAnyArgumentIsRead) {
  // Replaces the application from SetUp with one that manages no store, so try_state finds
  // nothing.
  build(false);
  // The first command takes no argument beside the store, while the other three have arguments
  // that "{}" lacks. If arguments were read first, those three would answer with a missing key
  // instead.
  for (const char* command : {"get_offline_novels", "remove_offline_novel", "download_chapter",
                              "save_novel_for_offline"}) {
    SCOPED_TRACE(command);
    Sent s = call(command, "{}");
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0].body,
              "state not managed for field `storage` on command `" + std::string(command) + "`");
  }
  // Commands without the store are unaffected.
  EXPECT_EQ(call("greet", R"({"name":"x"})").answers[0].ok, true);
}

TEST_F(RegistryTest, AsyncCallsSentBackToBackAreEachAnsweredOnce) {
  auto answers = std::make_shared<std::vector<PageReply>>();
  // One payload serves five commands with different arguments, so some calls are refused and some
  // reach their body. The test counts answers and does not look at what they say.
  const std::vector<std::string> commands = {"fetch_online_novels", "check_internet_connection",
                                             "login", "load_saved_user", "get_user_reading_list"};
  for (int round = 0; round < 20; ++round)
    for (const auto& c : commands)
      app->invoke(c, Payload{false, R"({"mongoUri":""})"},
                  [answers](PageReply a) { answers->push_back(a); });
  // 20 rounds of 5 commands make 100 answers.
  const std::size_t want = 20 * commands.size();
  // Waits for at least the wanted number, not exactly it, so surplus answers cannot make the wait
  // time out. The further 50 ms let late repeats arrive before the exact count is checked.
  ASSERT_TRUE(platform.pump_until([&] { return answers->size() >= want; }));
  platform.pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(answers->size(), want);
}

TEST_F(RegistryTest, CallsWaitingOnAFrozenDatabaseHoldUpNoOtherCommand) {
  testdb::Client client;
  // The seeding needs a server that responds, so it comes before the freeze. The one novel, "A",
  // is what the waiting calls must return in the end.
  testdb::reset(client, {.novels = {testdb::json(R"({"title": "A", "type": "novel"})")}});
  // Time-outs of the string's own, far longer than the test: these calls wait for as long as
  // the server stays frozen.
  const std::string uri = testdb::bare_uri() +
                          "?connectTimeoutMS=120000&serverSelectionTimeoutMS=120000&"
                          "socketTimeoutMS=120000";
  // More waiting calls than the run time has workers.
  const std::size_t waiting = shell::async_runtime().size() + 2;
  auto answers = std::make_shared<std::vector<PageReply>>();
  // The server stops answering from here until thaw() below; the calls sent next are the ones that
  // get stuck.
  testdb::Frozen frozen;
  for (std::size_t i = 0; i < waiting; ++i)
    app->invoke("fetch_online_novels", Payload{false, R"({"mongoUri":")" + uri + R"("})"},
                [answers](PageReply a) { answers->push_back(std::move(a)); });

  const std::string user = R"({"user":{"username":"u","email":"e","role":"r","xp":1,)"
                           R"("level":2,"coins":3}})";
  const std::string novel = R"({"novel":{"_id":"n1","title":"T","type":"novel","coverUrl":"c",)"
                            R"("description":"d","author":"a","tags":[],"chapters":1}})";
  // The order matters within two groups: the login is saved, loaded and then cleared, and the
  // novel is saved before it is listed, checked and removed.
  const std::pair<const char*, std::string> others[] = {
      {"greet", R"({"name":"x"})"},
      {"save_user_session", user},
      {"load_saved_user", "{}"},
      {"clear_user_session", "{}"},
      {"save_novel_for_offline", novel},
      {"get_offline_novels", "{}"},
      {"is_chapter_downloaded", R"({"novelId":"n1","chapterId":"c1"})"},
      {"remove_offline_novel", R"({"novelId":"n1"})"},
      // Another network command: the frozen calls do not hold up the network lane either.
      {"check_internet_connection", "{}"},
  };
  // No ASSERT before the thaw: the waiting calls must be answered before the app goes.
  for (const auto& [command, body] : others) {
    Sent s = call(command, body);
    // call() records a missing answer as a failure but goes on, so the list may be empty here and
    // must not be indexed.
    if (!s.answers.empty()) {
      EXPECT_TRUE(s.answers[0].ok) << command << ": " << s.answers[0].body;
    }
  }
  // Proves that the waiting calls were still stuck while the others ran. Without this check the
  // test would also pass if the freeze had no effect.
  EXPECT_TRUE(answers->empty()) << "the server was frozen, yet a call was answered";

  // The calls were held and not lost: after the thaw each one is answered with the seeded novel.
  // The wait is longer here, as the queued calls have to run one after another where a lane has
  // fewer places than there are calls.
  frozen.thaw();
  EXPECT_TRUE(
      platform.pump_until([&] { return answers->size() == waiting; }, std::chrono::seconds(60)));
  for (const auto& a : *answers) {
    EXPECT_TRUE(a.ok) << a.body;
    EXPECT_NE(a.body.find(R"("title":"A")"), std::string::npos) << a.body;
  }
}

// ---- Faults -----------------------------------------------------------------------------------

TEST_F(RegistryTest, AnExceptionInABodyIsAnsweredAsAnErrorAndTheNextCallStillWorks) {
  // Shared by the reply callbacks of three responders, in the order in which their answers arrive.
  struct Got {
    std::vector<PageReply> answers;
  };
  auto got = std::make_shared<Got>();
  // Drives answer_guarded directly, with a responder of its own for each body, because the
  // registry has no command that throws on demand. `on_worker` runs it on another thread, as
  // happens with an async command.
  auto respond = [&](const std::function<lib::Outcome()>& body, bool on_worker) {
    shell::Responder responder(
        "boom", [got](PageReply a) { got->answers.push_back(std::move(a)); }, platform);
    if (!on_worker) {
      lib::detail::answer_guarded(responder, "boom", body);
      return;
    }
    auto owned = std::make_shared<shell::Responder>(std::move(responder));
    // Joined at once, so the three bodies run strictly one after another and the answers can be
    // checked by position below.
    std::thread([owned, body] { lib::detail::answer_guarded(*owned, "boom", body); }).join();
  };
  respond([]() -> lib::Outcome { throw std::runtime_error("the store lock is unusable"); }, false);
  // An int is not a std::exception and has no what(), so it takes the catch-all handler and the
  // answer gives no reason.
  respond([]() -> lib::Outcome { throw 42; }, true);
  // A body that does not throw, run in the same way, shows that a worker thread can also deliver a
  // normal answer after the two faults.
  respond([]() -> lib::Outcome { return nlohmann::ordered_json(true); }, true);
  ASSERT_TRUE(platform.pump_until([&] { return got->answers.size() == 3; }));
  EXPECT_FALSE(got->answers[0].ok);
  EXPECT_EQ(got->answers[0].body, "Command boom failed: the store lock is unusable");
  EXPECT_FALSE(got->answers[1].ok);
  EXPECT_EQ(got->answers[1].body, "Command boom failed");
  EXPECT_TRUE(got->answers[2].ok);
  EXPECT_EQ(got->answers[2].body, "true");

  // The faults must leave the platform fit for use: an ordinary command through the bridge still
  // succeeds.
  EXPECT_TRUE(call("greet", R"({"name":"abc"})").answers[0].ok);
}

// ---- Answers --------------------------------------------------------------------------------

TEST_F(RegistryTest, JsonTextABodyWroteIsAnsweredByteForByte) {
  // Read and written again by a JSON library these would become 1e+16, 2.5e-07 and 1e-05.
  const std::string written =
      R"({"rating":1e16,"b":[2.5e-7,0.00001,9999999999999998.0],"s":"\u00e9"})";
  std::vector<PageReply> got;
  // Runs once on this thread and once on another, since both kinds of command can answer with
  // ready-made text.
  for (bool on_worker : {false, true}) {
    shell::Responder responder(
        "raw", [&got](PageReply a) { got.push_back(std::move(a)); }, platform);
    // Copies `written` into the reply, as both rounds need it and it is the reference for the
    // comparison. The type RawJson makes answer_guarded pass the text on without parsing it.
    auto body = [&]() -> lib::Outcome { return lib::Reply(lib::RawJson{written}); };
    if (on_worker)
      std::thread([&] { lib::detail::answer_guarded(responder, "raw", body); }).join();
    else
      lib::detail::answer_guarded(responder, "raw", body);
  }
  ASSERT_TRUE(platform.pump_until([&] { return got.size() == 2; }));
  for (const auto& a : got) {
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.body, written);
  }
}

TEST_F(RegistryTest, ATextAnswerIsTheJsonLibrarysStringOfItWithWhatIsNotUtf8Replaced) {
  // An array and not a pointer, so that sizeof counts past the embedded NUL; the 1 taken off where
  // it is used is the literal's closing NUL.
  constexpr char kControls[] = "nul \0 and \x01\x1f\x7f controls\b\t\n\f\r";
  // The newline is at offset 2046, the two-byte character at 2047 and 2048, and the quotation mark
  // at 2049, so the multi-byte character lies across the 2048-byte mark with an escape on either
  // side.
  const std::string long_text = std::string(2046, 'a') + "\n\xd0\xb6\"" + std::string(3000, 'b');
  // Valid texts go through the exact-size writer. The invalid ones make it give up, and
  // text_answer then puts the text back for the library's writer. \xf4\x8f\xbf\xbf is U+10FFFF,
  // the highest code point, and \xf4\x90\x80\x80 would be one above it. The last text has 5,050
  // valid bytes before the broken end, so a fallback that lost the beginning would be noticed.
  const std::string texts[] = {
      "",
      "Hello, reader!",
      std::string(kControls, sizeof kControls - 1),
      "quote \" backslash \\ slash /",
      "\xd0\xb6 \xe2\x80\xa8 \xe5\xb1\xb1 \xf0\x9f\x8c\x99 \xf4\x8f\xbf\xbf",  // U+2028 as it is
      long_text,  // escapes across a block
      "stray \x80 continuation",
      "\xff\xfe",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80",
      "above \xf4\x90\x80\x80",
      "truncated \xe2\x82",
      long_text + "\xf0\x9f\x8c",  // invalid only at the end
  };
  std::vector<PageReply> got;
  for (const std::string& text : texts) {
    shell::Responder responder(
        "text", [&got](PageReply a) { got.push_back(std::move(a)); }, platform);
    // Goes through to_outcome with the declared type std::string, the path a body's text takes, so
    // the text is a JSON value and not ready-made JSON.
    lib::detail::answer_guarded(responder, "text",
                                [&] { return lib::to_outcome<std::string>(std::string(text)); });
  }
  ASSERT_TRUE(platform.pump_until([&] { return got.size() == std::size(texts); }));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].ok) << i;
    // The arguments ask for compact output, keep non-ASCII characters as they are, and put U+FFFD
    // in place of invalid bytes. The library's default would throw on the invalid texts.
    EXPECT_EQ(got[i].body, nlohmann::ordered_json(texts[i]).dump(
                               -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << "text " << i;
  }
}

// What reading an answer as its command's answer type says: empty when it reads.
using AnswerCheck = std::string (*)(const std::string& answer);
// One instance for each command; all have the signature of AnswerCheck, so the table below can
// hold them side by side. A failure comes back as the reader's own message, which gtest then
// prints.
template <const auto& C>
std::string reads_as_declared(const std::string& answer) {
  using Answer = typename std::remove_cvref_t<decltype(C)>::answer;
  // A command declared to answer void has no type to read, and its one valid answer is the text
  // null.
  if constexpr (std::is_void_v<Answer>) {
    return answer == "null" ? "" : "not null: " + answer;
  } else {
    auto value = common::json::parse(answer);
    if (!value) return value.error();
    // Reads with the reader for the declared type, so a missing field or one of the wrong type
    // fails here even though the answer is valid JSON.
    auto read = common::json::read<Answer>(*value);
    return read ? "" : read.error();
  }
}

TEST_F(RegistryTest, EveryCommandAnswersWhatItsDeclarationSays) {
  using cmd = common::cmd;
  // Each id has 24 hexadecimal digits, the form of a MongoDB ObjectId, so the same text serves in
  // the seeded documents and in the calls.
  const std::string kUser = "65a1b2c3d4e5f60718293a01";
  const std::string kNovel = "65a1b2c3d4e5f60718293b01";
  const std::string kChapter = "65a1b2c3d4e5f60718293c01";
  const std::string kNotification = "65a1b2c3d4e5f60718293d01";
  using testdb::oid;
  testdb::Client client;
  // Seeds one document of each kind, linked through the ids above. The links are not stored alike:
  // the chapter holds its novel's id as text, while the reading list entry holds it as an object
  // id.
  testdb::reset(
      client,
      {.users = {testdb::json(R"({"_id":)" + oid(kUser) +
                              R"(,"username":"reader","email":"r@example.org","password":"pw"})")},
       .novels = {testdb::json(R"({"_id":)" + oid(kNovel) +
                               R"(,"title":"A","type":"novel","rating":4.5,"releaseYear":2021})")},
       .chapters = {testdb::json(R"({"_id":)" + oid(kChapter) + R"(,"novel_id":")" + kNovel +
                                 R"(","chapter":1,"title":"One","content":"<p>1</p>"})")},
       .reading_lists = {testdb::json(R"({"user_id":)" + oid(kUser) + R"(,"novel_id":)" +
                                      oid(kNovel) + R"(,"status":"reading","rating":4})")},
       .notifications = {
           testdb::json(R"({"_id":)" + oid(kNotification) + R"(,"userId":)" + oid(kUser) +
                        R"(,"type":"chapter","title":"T","message":"M","metadata":{"novelId":")" +
                        kNovel + R"("}})")}});
  // A fragment without braces, to be joined with other members into a payload. The address is
  // passed in each call because the fixture clears MIREVEL_MONGODB_URI.
  const std::string db = R"("mongoUri":")" + testdb::uri() + R"(")";

  const auto text_file = data_home / "notes.txt";
  documents::testing::write_file(text_file, "Some notes.");
  const auto book = data_home / "book.epub";
  documents::testing::EpubLayout layout;
  layout.metadata = {"<dc:title>Book</dc:title>"};
  // The smallest book that serves: one chapter, listed in both the manifest and the spine, so
  // chapterIndex 0 is valid.
  layout.manifest = {{"c1", "c1.xhtml", "application/xhtml+xml", ""}};
  layout.spine = {"c1"};
  layout.files = {{"c1.xhtml", documents::testing::xhtml("<p>One</p>")}};
  documents::testing::write_file(book, documents::testing::build_epub(layout));
  const auto pages = data_home / "pages.cbz";
  // The page's content is just the letters "png" and no real image.
  documents::testing::write_file(pages, documents::testing::build_zip({{"01.png", "png"}}));
  // Makes pick_file answer a path, so that the check sees text and not the null of a closed
  // dialog.
  platform.dialog_answer = text_file.string();

  const auto path = [](const std::filesystem::path& p) {
    return R"("path":")" + p.string() + R"(")";
  };
  const std::string novel_arg = R"("novel":{"_id":")" + kNovel +
                                R"(","title":"A","type":"novel","coverUrl":"","description":"",)"
                                R"("author":"","tags":[],"chapters":1})";
  // Shared by the four chapter commands of the offline store, so the chapter downloaded is the one
  // that is later read, checked and removed.
  const std::string offline_chapter =
      R"("novelId":")" + kNovel + R"(","chapterId":")" + kChapter + R"(")";
  const std::string user_arg =
      R"("user":{"username":"reader","email":"r@example.org","role":"user","xp":1,"level":1,)"
      R"("coins":0})";
  struct Case {
    std::string command, body;
    AnswerCheck check;
  };
  // In an order in which each call finds what the one before left.
  const Case cases[] = {
      {"greet", R"({"name":"abc"})", reads_as_declared<cmd::greet>},
      {"open_file", "{" + path(book) + "}", reads_as_declared<cmd::open_file>},
      {"read_epub_chapter", "{" + path(book) + R"(,"chapterIndex":0})",
       reads_as_declared<cmd::read_epub_chapter>},
      {"read_text_file", "{" + path(text_file) + "}", reads_as_declared<cmd::read_text_file>},
      {"get_archive_page", "{" + path(pages) + R"(,"pageIndex":0})",
       reads_as_declared<cmd::get_archive_page>},
      {"fetch_online_novels", "{" + db + "}", reads_as_declared<cmd::fetch_online_novels>},
      {"get_novel_by_id", "{" + db + R"(,"novelId":")" + kNovel + R"("})",
       reads_as_declared<cmd::get_novel_by_id>},
      {"fetch_novel_chapters", "{" + db + R"(,"novelId":")" + kNovel + R"("})",
       reads_as_declared<cmd::fetch_novel_chapters>},
      {"fetch_chapter_content", "{" + db + R"(,"chapterId":")" + kChapter + R"(","isManga":false})",
       reads_as_declared<cmd::fetch_chapter_content>},
      {"pick_file", "{}", reads_as_declared<cmd::pick_file>},
      {"save_novel_for_offline", "{" + novel_arg + "}",
       reads_as_declared<cmd::save_novel_for_offline>},
      {"download_chapter", "{" + db + "," + offline_chapter + R"(,"isManga":false})",
       reads_as_declared<cmd::download_chapter>},
      {"get_offline_novels", "{}", reads_as_declared<cmd::get_offline_novels>},
      {"get_offline_novel", R"({"novelId":")" + kNovel + R"("})",
       reads_as_declared<cmd::get_offline_novel>},
      {"get_offline_chapter", "{" + offline_chapter + "}",
       reads_as_declared<cmd::get_offline_chapter>},
      {"is_chapter_downloaded", "{" + offline_chapter + "}",
       reads_as_declared<cmd::is_chapter_downloaded>},
      {"remove_offline_chapter", "{" + offline_chapter + "}",
       reads_as_declared<cmd::remove_offline_chapter>},
      {"remove_offline_novel", R"({"novelId":")" + kNovel + R"("})",
       reads_as_declared<cmd::remove_offline_novel>},
      {"check_internet_connection", "{}", reads_as_declared<cmd::check_internet_connection>},
      {"login", "{" + db + R"(,"credentials":{"username":"reader","password":"pw"}})",
       reads_as_declared<cmd::login>},
      {"get_user_reading_list", "{" + db + R"(,"userId":")" + kUser + R"("})",
       reads_as_declared<cmd::get_user_reading_list>},
      {"add_to_reading_list",
       "{" + db + R"(,"userId":")" + kUser + R"(","novelId":")" + kNovel + R"(","status":"done"})",
       reads_as_declared<cmd::add_to_reading_list>},
      {"remove_from_reading_list",
       "{" + db + R"(,"userId":")" + kUser + R"(","novelId":")" + kNovel + R"("})",
       reads_as_declared<cmd::remove_from_reading_list>},
      {"get_user_notifications", "{" + db + R"(,"userId":")" + kUser + R"(","unreadOnly":false})",
       reads_as_declared<cmd::get_user_notifications>},
      {"mark_notification_read", "{" + db + R"(,"notificationId":")" + kNotification + R"("})",
       reads_as_declared<cmd::mark_notification_read>},
      {"mark_all_notifications_read", "{" + db + R"(,"userId":")" + kUser + R"("})",
       reads_as_declared<cmd::mark_all_notifications_read>},
      {"save_user_session", "{" + user_arg + "}", reads_as_declared<cmd::save_user_session>},
      {"load_saved_user", "{}", reads_as_declared<cmd::load_saved_user>},
      {"clear_user_session", "{}", reads_as_declared<cmd::clear_user_session>},
  };
  // Holds views into the strings of `cases`, which outlives it.
  std::set<std::string_view> called;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    called.insert(c.command);
    Sent s = call(c.command, c.body);
    ASSERT_EQ(s.answers.size(), 1u);
    // Stops the whole test at the first refusal: the cases after it count on what this one leaves
    // behind and would fail for no reason of their own.
    ASSERT_TRUE(s.answers[0].ok) << s.answers[0].body;
    EXPECT_EQ(c.check(s.answers[0].body), "") << s.answers[0].body;
  }
  // A command without a case here has not been held to its declaration.
  for (const auto* command : common::kCommands)
    EXPECT_TRUE(called.contains(command->name)) << command->name;
}

}  // namespace
