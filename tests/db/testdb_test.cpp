// Smoke tests of the test database: the queries the back end relies on work against the server,
// every case starts from an empty database, and the server never outlives its test binary.
#include "tests/db/test_db.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "backend/files/test_support.hpp"

namespace {

using testdb::json;
using ::testing::ElementsAre;

std::string field_string(const testdb::Bson& doc, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc.get(), key) || !BSON_ITER_HOLDS_UTF8(&it)) return "<none>";
  return bson_iter_utf8(&it, nullptr);
}

std::vector<std::string> titles(const std::vector<testdb::Bson>& docs) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(field_string(d, "title"));
  return out;
}

class TestDb : public testdb::DbTest {
 protected:
  void seed_novels() {
    seed({.novels = {
              json(R"({"_id": 1, "title": "Alpha", "kind": "novel", "views": 30})"),
              json(R"({"_id": 2, "title": "Beta", "kind": "manga", "views": 10})"),
              json(R"({"_id": 3, "title": "Gamma", "kind": "novel", "views": 20})"),
              json(R"({"_id": 4, "title": "Delta", "kind": "novel", "views": 40})"),
          }});
  }
};

TEST_F(TestDb, ConnectionStringIsLoopbackWithShortSelectionTimeout) {
  EXPECT_THAT(uri(), ::testing::StartsWith("mongodb://127.0.0.1:"));
  EXPECT_THAT(uri(), ::testing::HasSubstr("serverSelectionTimeoutMS=2000"));
  EXPECT_GT(testdb::server_pid(), 0);
}

TEST_F(TestDb, FindWithFilterSortAndLimit) {
  seed_novels();
  auto found = collection("novels").find(json(R"({"kind": "novel"})"),
                                         json(R"({"sort": {"views": -1}, "limit": 2})"));
  EXPECT_THAT(titles(found), ElementsAre("Delta", "Alpha"));
}

TEST_F(TestDb, OrFilter) {
  seed_novels();
  auto found =
      collection("novels").find(json(R"({"$or": [{"title": "Beta"}, {"views": {"$gte": 40}}]})"),
                                json(R"({"sort": {"_id": 1}})"));
  EXPECT_THAT(titles(found), ElementsAre("Beta", "Delta"));
}

// A find by a list of ids answers what the filter says, by kind and value, whether the server
// reads only the rows of those ids (every value a string or an ObjectId: the filter is pushed
// down to the _id index) or every row. (The server keys its _id index by value alone, so it refuses
// an ObjectId and a string of the same digits as a duplicate _id.)
TEST_F(TestDb, FindByIdList) {
  seed({.novels = {
            json(R"({"_id": {"$oid": "65a1b2c3d4e5f60718293aa1"}, "title": "Oid A"})"),
            json(R"({"_id": {"$oid": "65a1b2c3d4e5f60718293aa2"}, "title": "Oid B"})"),
            json(R"({"_id": "65a1b2c3d4e5f60718293aa3", "title": "Text C"})"),
            json(R"({"_id": "plain", "title": "Plain"})"),
            json(R"({"_id": 7, "title": "Seven"})"),
        }});
  struct Case {
    const char* in;  // the $in list
    std::vector<std::string> titles;
    bool pushed_down;
  };
  const Case cases[] = {
      {R"([{"$oid": "65a1b2c3d4e5f60718293aa1"}, {"$oid": "65a1b2c3d4e5f60718293aa9"},
           {"$oid": "65a1b2c3d4e5f60718293aa3"}])",
       {"Oid A"},
       true},
      {R"(["65a1b2c3d4e5f60718293aa3", "plain", "gone", "65a1b2c3d4e5f60718293aa1"])",
       {"Plain", "Text C"},
       true},
      {R"([{"$oid": "65a1b2c3d4e5f60718293aa2"}, "plain", {"$oid": "65a1b2c3d4e5f60718293aa2"}])",
       {"Oid B", "Plain"},
       true},
      {R"([7, "plain"])", {"Plain", "Seven"}, false},
      {R"([])", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string filter = std::string(R"({"_id": {"$in": )") + c.in + "}}";
    EXPECT_EQ(titles(collection("novels").find(json(filter), json(R"({"sort": {"title": 1}})"))),
              c.titles);
    auto plan = client().command(
        json(R"({"explain": {"find": "novels", "filter": )" + filter + "}}"), "Novel");
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, plan.get(), "filterPushdown") && BSON_ITER_HOLDS_BOOL(&it))
        << plan.json();
    EXPECT_EQ(bson_iter_bool(&it), c.pushed_down);
  }
}

TEST_F(TestDb, UpdateManyReportsModifiedCount) {
  seed_novels();
  auto novels = collection("novels");
  bson_t reply;
  bson_error_t error;
  auto filter = json(R"({"kind": "novel"})");
  auto update = json(R"({"$set": {"kind": "web novel"}})");
  ASSERT_TRUE(mongoc_collection_update_many(novels.get(), filter.get(), update.get(), nullptr,
                                            &reply, &error))
      << error.message;
  auto result = testdb::Bson::copy_of(&reply);
  bson_destroy(&reply);
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, result.get(), "modifiedCount")) << result.json();
  EXPECT_EQ(bson_iter_as_int64(&it), 3);
  EXPECT_EQ(novels.count(json(R"({"kind": "web novel"})")), 3);

  // Setting the same value again modifies nothing.
  ASSERT_TRUE(mongoc_collection_update_many(novels.get(), json(R"({"kind": "web novel"})").get(),
                                            update.get(), nullptr, &reply, &error))
      << error.message;
  result = testdb::Bson::copy_of(&reply);
  bson_destroy(&reply);
  ASSERT_TRUE(bson_iter_init_find(&it, result.get(), "modifiedCount")) << result.json();
  EXPECT_EQ(bson_iter_as_int64(&it), 0);
}

TEST_F(TestDb, DeleteOneRemovesOnlyOne) {
  seed_novels();
  auto novels = collection("novels");
  bson_t reply;
  bson_error_t error;
  ASSERT_TRUE(mongoc_collection_delete_one(novels.get(), json(R"({"kind": "novel"})").get(),
                                           nullptr, &reply, &error))
      << error.message;
  auto result = testdb::Bson::copy_of(&reply);
  bson_destroy(&reply);
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, result.get(), "deletedCount")) << result.json();
  EXPECT_EQ(bson_iter_as_int64(&it), 1);
  EXPECT_EQ(novels.count(json(R"({"kind": "novel"})")), 2);
  EXPECT_EQ(novels.count(), 3);
}

TEST_F(TestDb, SeedsEveryCollectionAndResetEmptiesThem) {
  auto doc = json(R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "name": "x"})");
  seed({.users = {doc},
        .novels = {doc},
        .chapters = {doc},
        .manga_chapters = {doc},
        .reading_lists = {doc},
        .notifications = {doc}});
  for (const char* name :
       {"users", "novels", "chapters", "manga_chapters", "reading_lists", "notifications"}) {
    EXPECT_EQ(collection(name).count(), 1) << name;
    auto got = collection(name).find_one();
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->json(), doc.json()) << name;
  }
  testdb::reset(client());
  for (const char* name : {"users", "novels", "notifications"})
    EXPECT_EQ(collection(name).count(), 0) << name;
}

TEST_F(TestDb, DuplicateIdIsAnError) {
  auto novels = collection("novels");
  novels.insert(json(R"({"_id": 7})"));
  EXPECT_THROW(novels.insert(json(R"({"_id": 7})")), std::runtime_error);
}

// What the server does with valid BSON that it cannot store: reading code that must cope with
// such data is tested on in-memory BSON instead. Some are refused with an error, some drop the
// connection (the driver reconnects); either way nothing is stored.
TEST_F(TestDb, RefusedDocuments) {
  auto make = [](auto&& fill) {
    bson_t* doc = bson_new();
    fill(doc);
    return testdb::Bson(doc);
  };
  struct Case {
    const char* what;
    testdb::Bson doc;
  };
  Case cases[] = {
      {"NaN", make([](bson_t* d) { BSON_APPEND_DOUBLE(d, "x", std::nan("")); })},
      {"infinity", make([](bson_t* d) { BSON_APPEND_DOUBLE(d, "x", INFINITY); })},
      {"duplicate key", make([](bson_t* d) {
         BSON_APPEND_INT32(d, "k", 1);
         BSON_APPEND_INT32(d, "k", 2);
       })},
      {"nested duplicate key", make([](bson_t* d) {
         bson_t sub;
         BSON_APPEND_DOCUMENT_BEGIN(d, "o", &sub);
         BSON_APPEND_INT32(&sub, "k", 1);
         BSON_APPEND_INT32(&sub, "k", 2);
         bson_append_document_end(d, &sub);
       })},
      {"key with a dot", make([](bson_t* d) { BSON_APPEND_INT32(d, "a.b", 1); })},
      {"key starting with $", make([](bson_t* d) { BSON_APPEND_INT32(d, "$a", 1); })},
      {"decimal128", json(R"({"d": {"$numberDecimal": "1.5"}})")},
  };
  auto coll = collection("refused");
  for (const auto& c : cases) {
    bson_error_t error;
    bool ok = mongoc_collection_insert_one(coll.get(), c.doc.get(), nullptr, nullptr, &error);
    EXPECT_FALSE(ok) << c.what << " was stored";
  }
  EXPECT_EQ(coll.count(), 0);
}

// A NaN anywhere in a message is refused as the server reads it, before a command sees it (the
// SQLite handler can neither store nor compare one): the connection is dropped, which the driver
// reports as a stream error, not as the server's answer.
TEST_F(TestDb, NaNIsRefusedAsTheMessageIsRead) {
  auto coll = collection("refused_nan");
  coll.insert(json(R"({"_id": 1, "x": 1.5})"));
  auto make = [](auto&& fill) {
    bson_t* doc = bson_new();
    fill(doc);
    return testdb::Bson(doc);
  };
  const auto nan_doc = make([](bson_t* d) {
    BSON_APPEND_INT32(d, "_id", 2);
    BSON_APPEND_DOUBLE(d, "x", std::nan(""));
  });
  const auto nested = make([](bson_t* d) {
    bson_t sub, arr;
    BSON_APPEND_INT32(d, "_id", 3);
    BSON_APPEND_DOCUMENT_BEGIN(d, "o", &sub);
    BSON_APPEND_ARRAY_BEGIN(&sub, "a", &arr);
    BSON_APPEND_INT32(&arr, "0", 1);
    BSON_APPEND_DOUBLE(&arr, "1", std::nan(""));
    bson_append_array_end(&sub, &arr);
    bson_append_document_end(d, &sub);
  });
  const auto set_nan = make([](bson_t* d) {
    bson_t set;
    BSON_APPEND_DOCUMENT_BEGIN(d, "$set", &set);
    BSON_APPEND_DOUBLE(&set, "x", std::nan(""));
    bson_append_document_end(d, &set);
  });
  const auto nan_filter = make([](bson_t* d) { BSON_APPEND_DOUBLE(d, "x", std::nan("")); });
  const auto id1 = json(R"({"_id": 1})");

  struct Case {
    const char* what;
    bool (*run)(mongoc_collection_t*, const bson_t*, const bson_t*, bson_error_t*);
    const bson_t* a;
    const bson_t* b;
  };
  const Case cases[] = {
      {"insert",
       [](mongoc_collection_t* c, const bson_t* doc, const bson_t*, bson_error_t* e) {
         return mongoc_collection_insert_one(c, doc, nullptr, nullptr, e);
       },
       nan_doc.get(), nullptr},
      {"insert, nested in an array",
       [](mongoc_collection_t* c, const bson_t* doc, const bson_t*, bson_error_t* e) {
         return mongoc_collection_insert_one(c, doc, nullptr, nullptr, e);
       },
       nested.get(), nullptr},
      {"update",
       [](mongoc_collection_t* c, const bson_t* filter, const bson_t* update, bson_error_t* e) {
         return mongoc_collection_update_one(c, filter, update, nullptr, nullptr, e);
       },
       id1.get(), set_nan.get()},
      {"find filter",
       [](mongoc_collection_t* c, const bson_t* filter, const bson_t*, bson_error_t* e) {
         mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, filter, nullptr, nullptr);
         const bson_t* doc = nullptr;
         while (mongoc_cursor_next(cursor, &doc)) {
         }
         const bool failed = mongoc_cursor_error(cursor, e);
         mongoc_cursor_destroy(cursor);
         return !failed;
       },
       nan_filter.get(), nullptr},
  };
  for (const auto& c : cases) {
    bson_error_t error{};
    EXPECT_FALSE(c.run(coll.get(), c.a, c.b, &error)) << c.what << " was accepted";
    EXPECT_EQ(error.domain, static_cast<uint32_t>(MONGOC_ERROR_STREAM))
        << c.what << ": domain " << error.domain << ", code " << error.code << ": "
        << error.message;
  }
  auto back = coll.find();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].json(), json(R"({"_id": 1, "x": 1.5})").json());
}

// Values that are stored, but not always as sent.
TEST_F(TestDb, StoredValues) {
  auto coll = collection("stored");
  bson_t* doc = bson_new();
  BSON_APPEND_INT32(doc, "_id", 1);
  bson_append_utf8(doc, "nul", -1, "a\0b", 3);
  BSON_APPEND_DOUBLE(doc, "negative_zero", -0.0);
  coll.insert(testdb::Bson(doc));
  auto back = coll.find_one();
  ASSERT_TRUE(back);
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, back->get(), "nul"));
  uint32_t len = 0;
  const char* s = bson_iter_utf8(&it, &len);
  EXPECT_EQ(std::string(s, len), std::string("a\0b", 3)) << "NUL inside a string is kept";
  ASSERT_TRUE(bson_iter_init_find(&it, back->get(), "negative_zero"));
  EXPECT_FALSE(std::signbit(bson_iter_double(&it))) << "-0.0 comes back as 0.0";
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo runs a server at warning level for as long as the app runs, over a log that is kept
// between runs: ordinary use writes nothing there however many clients come and go (each one
// that used a session ends it when it is destroyed), while a refused command is still logged.
TEST(QuietLog, OrdinaryUseLogsNothingARefusedCommandIsLogged) {
  const files::testing::ScratchDir dir{"mirevel-testdb-log"};
  const std::string path = (dir / "server.log").string();
  testdb::LoggingServer server(path);
  for (int i = 0; i < 5; ++i) {
    testdb::Client client(server.uri());
    auto novels = client.collection("novels");
    novels.insert(json(R"({"_id": )" + std::to_string(i) + R"(, "title": "A"})"));
    EXPECT_EQ(novels.count(), i + 1);
    EXPECT_EQ(novels.find(json(R"({"title": "A"})")).size(), static_cast<std::size_t>(i + 1));
  }
  EXPECT_EQ(file_text(path), "");

  testdb::Client client(server.uri());
  // As a driver sends it: the server keeps no sessions, so there is nothing to end.
  auto ended =
      client.command(json(R"({"endSessions": [{"id": {"$binary": )"
                          R"({"base64": "9cM4WH0aT0a7J0e3rKbqVg==", "subType": "04"}}}]})"));
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, ended.get(), "ok")) << ended.json();
  EXPECT_EQ(bson_iter_as_double(&it), 1.0) << ended.json();
  EXPECT_EQ(file_text(path), "");

  EXPECT_THROW(client.command(json(R"({"mirevelNoSuchCommand": 1})")), std::runtime_error);
  const std::string log = file_text(path);
  EXPECT_THAT(log, ::testing::HasSubstr("no such command: 'mirevelNoSuchCommand'"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("endSessions"))) << log;
}

// The server stops when its test binary ends, however it ends: normally (the fixture stops it by
// process id) or killed (it sees end of file on its stdin).
std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool process_gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ServerLifetime, StopsWithItsTestBinary) {
  for (const char* mode : {"exit", "kill"}) {
    std::string cmd = "MIREVEL_TESTDB_CHILD=" + std::string(mode) + " '" + self_path() +
                      "' --gtest_filter=ServerLifetime.DISABLED_Child"
                      " --gtest_also_run_disabled_tests 2>/dev/null";
    FILE* child = ::popen(cmd.c_str(), "r");
    ASSERT_NE(child, nullptr);
    long pid = 0;
    char line[256];
    while (std::fgets(line, sizeof line, child))
      if (std::sscanf(line, "server pid %ld", &pid) == 1) break;
    while (std::fgets(line, sizeof line, child)) {
    }
    ::pclose(child);
    ASSERT_GT(pid, 0) << mode;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(process_gone(pid)) << "server " << pid << " outlived its binary (" << mode << ")";
  }
}

TEST(ServerLifetime, DISABLED_Child) {
  const char* mode = std::getenv("MIREVEL_TESTDB_CHILD");
  if (!mode) GTEST_SKIP() << "run by StopsWithItsTestBinary";
  testdb::uri();
  std::printf("server pid %ld\n", testdb::server_pid());
  std::fflush(stdout);
  if (std::string(mode) == "kill") ::raise(SIGKILL);
}

}  // namespace
