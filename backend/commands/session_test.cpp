/*
 * Tests the saved-login commands on the shell's real key-value store, kept in a scratch folder. A
 * command gets the store through opened(), and restart() closes and reopens the file, so a value
 * that survives it must have come from disk. Answers are compared as text, and some tests read or
 * write the file directly to check what is really stored.
 */
#include "backend/commands/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/commands/db_test_support.hpp"
#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"
#include "backend/shell/key_value_store.hpp"
#include "backend/shell/thread_pool.hpp"
#include "common/expected.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The text must be valid JSON; the result is taken without a check.
common::json::Value parse(const std::string& text) {
  return *common::json::parse(text);
}

// EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
commands::UserResponse user(const std::string& text) {
  auto u = common::json::read<commands::UserResponse>(parse(text));
  EXPECT_TRUE(u) << u.error();
  return *u;
}

using commands::testing::answer_text;

// A file that cannot be read gives an empty text.
std::string read_file(const fs::path& p) {
  return files::read_file(p).value_or("");
}

// The shell's real store on a file of a fresh folder; reopened to stand for a restart.
class SavedLogin : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  // Lets go of the store while its folder and thread pool still exist.
  void TearDown() override { store_.reset(); }
  // Drops the store (writing what is pending) and opens the file again.
  void restart() {
    // The old store must go first: it writes what is pending, and the new one has to read that.
    store_.reset();
    store_ = shell::KeyValueStore::open(file(), pool_, std::chrono::milliseconds(100));
  }
  commands::OpenedStore opened() {
    return commands::adapt_store(common::Expected<std::shared_ptr<shell::KeyValueStore>>(store_));
  }
  fs::path file() const { return dir_ / commands::kSessionStoreFile; }

  // The store uses both the pool and the folder, so it is declared after them and is destroyed
  // before them.
  shell::ThreadPool pool_{1};
  files::testing::ScratchDir dir_{"mirevel-session"};
  std::shared_ptr<shell::KeyValueStore> store_;
};

// Has every member the answer writes, in the same order, so a loaded user can be compared with
// this very text.
constexpr const char* kFull =
    R"({"_id":"65a1b2c3d4e5f60718293a01","username":"anna","email":"a@example.org","role":"admin",)"
    R"("avatarUrl":"https://img/a.png","xp":1,"level":2,"coins":3})";

// Loading finds nobody and does not create the file either.
TEST_F(SavedLogin, FirstRunHasNobody) {
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SavedLogin, SurvivesARestart) {
  EXPECT_EQ(answer_text(commands::save_user_session(opened(), user(kFull))), "null");
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), kFull);
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), kFull);

  // Without _id and avatarUrl, which come back as explicit nulls.
  const char* minimal = R"({"username":"u","email":"e","role":"r","xp":0,"level":0,"coins":0})";
  ASSERT_TRUE(commands::save_user_session(opened(), user(minimal)));
  restart();
  EXPECT_EQ(
      answer_text(commands::load_saved_user(opened())),
      R"({"_id":null,"username":"u","email":"e","role":"r","avatarUrl":null,"xp":0,"level":0,"coins":0})");
  // The file is the store's layout: the user under current_user, indented by two spaces.
  EXPECT_THAT(read_file(file()), HasSubstr("\n  \"current_user\": {\n    \"_id\": null,"));
}

TEST_F(SavedLogin, NeverStoresAPassword) {
  ASSERT_TRUE(commands::save_user_session(
      opened(),
      user(
          R"({"username":"u","email":"e","role":"r","xp":0,"level":0,"coins":0,"password":"hunter2"})")));
  // The file can be checked at once, because the command saves before it returns.
  EXPECT_THAT(read_file(file()), Not(HasSubstr("hunter2")));
  EXPECT_THAT(answer_text(commands::load_saved_user(opened())), Not(HasSubstr("password")));
  // A file written by hand (or by an older build) with a password: it is not answered.
  store_->set(
      "current_user",
      nlohmann::ordered_json::parse(
          R"({"username":"u","email":"e","role":"r","xp":0,"level":0,"coins":0,"password":"old"})"));
  EXPECT_THAT(answer_text(commands::load_saved_user(opened())), Not(HasSubstr("old")));
}

// The restart shows that the removal reached the file and not just the memory.
TEST_F(SavedLogin, ClearForgetsAndAlwaysSaves) {
  ASSERT_TRUE(commands::save_user_session(opened(), user(kFull)));
  EXPECT_EQ(answer_text(commands::clear_user_session(opened())), "null");
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");

  // With nobody saved and the file gone, clearing still writes a new file.
  fs::remove(file());
  EXPECT_EQ(answer_text(commands::clear_user_session(opened())), "null");
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(SavedLogin, UnreadableValuesAnswerNullAndStay) {
  // The user lacks coins, so it cannot be read. The temporary stream closes at the end of the
  // statement, before the store opens the file.
  std::ofstream(file())
      << R"({"current_user": {"username":"u","email":"e","role":"r","xp":0,"level":0}})";
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
  // Loading left the unreadable value as it was.
  EXPECT_THAT(read_file(file()), HasSubstr(R"("level":0})"));

  std::ofstream(file()) << "not json {";
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");

  // Valid JSON, but an array where the user object belongs.
  std::ofstream(file()) << R"({"current_user": [1, 2]})";
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
}

TEST_F(SavedLogin, ADeeplyNestedFileIsUnreadableNotACrash) {
  // A hand-made file 30,000 levels deep: nobody is saved, every start; the next save keeps
  // the file aside and writes a fresh one.
  const std::string deep =
      R"({"current_user": )" + std::string(30000, '[') + std::string(30000, ']') + "}";
  std::ofstream(file()) << deep;
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
  restart();
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), "null");
  // Two starts and two loads have not changed the file.
  EXPECT_EQ(read_file(file()), deep);
  EXPECT_EQ(answer_text(commands::save_user_session(opened(), user(kFull))), "null");
  EXPECT_EQ(answer_text(commands::load_saved_user(opened())), kFull);
  // Whatever lies in the folder besides the store's own file: exactly one file is expected, with
  // the old content byte for byte.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    if (e.path() != file()) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), deep);
}

TEST_F(SavedLogin, StoreFailures) {
  const commands::OpenedStore missing = common::unexpected(std::string("unknown path"));
  EXPECT_EQ(answer_text(commands::load_saved_user(missing)),
            "error: Failed to get store: unknown path");
  EXPECT_EQ(answer_text(commands::save_user_session(missing, user(kFull))),
            "error: Failed to get store: unknown path");
  EXPECT_EQ(answer_text(commands::clear_user_session(missing)),
            "error: Failed to get store: unknown path");

  // A store whose folder is a plain file cannot be written; the value stays in memory.
  std::ofstream(dir_ / "not-a-folder") << "x";
  // Opening succeeds here; the bad path only shows when the store is saved.
  auto broken = shell::KeyValueStore::open(dir_ / "not-a-folder" / "store.json", pool_,
                                           std::chrono::milliseconds(100));
  // Each call wraps the same store, so what one command leaves in memory is seen by the next.
  auto opened_broken = [&] {
    return commands::adapt_store(common::Expected<std::shared_ptr<shell::KeyValueStore>>(broken));
  };
  EXPECT_THAT(answer_text(commands::save_user_session(opened_broken(), user(kFull))),
              ::testing::StartsWith("error: Failed to save store: "));
  EXPECT_EQ(answer_text(commands::load_saved_user(opened_broken())), kFull);
  // The removal happens in memory before the save fails, so the next load finds nobody.
  EXPECT_THAT(answer_text(commands::clear_user_session(opened_broken())),
              ::testing::StartsWith("error: Failed to save store: "));
  EXPECT_EQ(answer_text(commands::load_saved_user(opened_broken())), "null");
}

}  // namespace
