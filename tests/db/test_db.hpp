// The test database for C++ tests: one FerretDB server (tests/db, built by scripts/setup) per
// test binary, started on first use and stopped by process id at exit, and a GoogleTest fixture
// that gives every case a dropped, freshly seeded `Novel` database.
//
//   class ReadingListTest : public testdb::DbTest {};
//   TEST_F(ReadingListTest, Adds) {
//     seed({.novels = {testdb::json(R"({"_id": 1, "title": "A"})")}});
//     auto found = collection("novels").find(testdb::json(R"({"title": "A"})"));
//   }
//
// The server binary is $MIREVEL_TESTDB, else <source>/.cache/testdb/mirevel-testdb.
#pragma once

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testdb {

// The database every case starts from empty.
inline constexpr const char* database_name = "Novel";

// Connection string of this binary's server, with a short serverSelectionTimeoutMS, e.g.
// "mongodb://127.0.0.1:40123/?serverSelectionTimeoutMS=2000". Starts the server on the first
// call and waits until it answers a ping. Throws std::runtime_error when it cannot start (later
// calls throw the same error at once).
const std::string& uri();

// Process id of the running server, or 0 before uri() succeeded.
long server_pid();

// The connection string of this binary's server with no option at all ("mongodb://host:port/"),
// so that a client made from it runs with the defaults of the code under test.
std::string bare_uri();

// A server of a test's own besides this binary's, run as the demo runs it: at warning level,
// with its log (its standard error) appended to `log_path`. Started and answering a ping once
// constructed (else std::runtime_error), stopped by process id when it goes.
class LoggingServer {
 public:
  explicit LoggingServer(const std::string& log_path);
  ~LoggingServer();
  LoggingServer(const LoggingServer&) = delete;
  LoggingServer& operator=(const LoggingServer&) = delete;
  // As uri(): with a short serverSelectionTimeoutMS.
  const std::string& uri() const { return uri_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string uri_;
};

// Stops this binary's server with SIGSTOP for the guard's life and lets it go on (SIGCONT) when
// the guard goes: its port stays open and the kernel still accepts connections, but nothing is
// answered, as with a frozen database host. Starts the server first if need be; throws
// std::runtime_error when it cannot be stopped.
class Frozen {
 public:
  Frozen();
  ~Frozen();
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  // Lets the server go on before the guard goes.
  void thaw();

 private:
  long pid_ = 0;
};

// An owned BSON document (copyable, so it can sit in initializer lists).
class Bson {
 public:
  Bson();                        // empty document
  explicit Bson(bson_t* owned);  // takes ownership
  static Bson copy_of(const bson_t* doc);
  Bson(const Bson& other);
  Bson(Bson&& other) noexcept;
  Bson& operator=(Bson other) noexcept;
  ~Bson();

  const bson_t* get() const { return doc_; }
  bson_t* get() { return doc_; }
  // Canonical extended JSON, e.g. for failure messages.
  std::string json() const;
  // Relaxed extended JSON ({"n": 1} rather than {"n": {"$numberInt": "1"}}).
  std::string relaxed_json() const;

 private:
  bson_t* doc_;
};

// Parses (extended) JSON text into a document; throws std::runtime_error on bad text.
Bson json(std::string_view text);

// Extended JSON values for that text: an ObjectId of 24 hex digits, a date in milliseconds since
// the epoch.
inline std::string oid(const std::string& hex) {
  return R"({"$oid":")" + hex + R"("})";
}
inline std::string date(long long ms) {
  return R"({"$date":{"$numberLong":")" + std::to_string(ms) + R"("}})";
}

class Collection {
 public:
  explicit Collection(mongoc_collection_t* owned);
  Collection(Collection&& other) noexcept;
  Collection& operator=(Collection&& other) noexcept;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  ~Collection();

  mongoc_collection_t* get() const { return coll_; }

  // These throw std::runtime_error with the server's message on failure.
  void insert(const Bson& doc) const;
  void insert(const std::vector<Bson>& docs) const;
  // opts as for mongoc_collection_find_with_opts: {"sort": {...}, "limit": n, "projection": {...}}.
  std::vector<Bson> find(const Bson& filter = Bson(), const Bson& opts = Bson()) const;
  std::optional<Bson> find_one(const Bson& filter = Bson()) const;
  std::int64_t count(const Bson& filter = Bson()) const;

 private:
  mongoc_collection_t* coll_;
};

class Client {
 public:
  // Connects to the given connection string; by default to this binary's server.
  explicit Client(const std::string& connection = uri());
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  mongoc_client_t* get() const { return client_; }
  // A collection of database `db` (the Novel database by default).
  Collection collection(std::string_view name, std::string_view db = database_name) const;
  // Runs a command on database `db`; throws std::runtime_error on failure.
  Bson command(const Bson& cmd, std::string_view db = "admin") const;
  // Drops database `db`; a database that does not exist is not an error.
  void drop_database(std::string_view db = database_name) const;

 private:
  mongoc_client_t* client_;
};

// Documents per collection of the Novel database.
struct Seed {
  std::vector<Bson> users = {};
  std::vector<Bson> novels = {};
  std::vector<Bson> chapters = {};
  std::vector<Bson> manga_chapters = {};
  std::vector<Bson> reading_lists = {};
  std::vector<Bson> notifications = {};
};

// Inserts seed's documents into their collections of the Novel database.
void seed(const Client& client, const Seed& seed);
// Drops the Novel database, then seeds it.
void reset(const Client& client, const Seed& seed = {});

// Fixture: every case starts with an empty Novel database on this binary's server.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;

  const std::string& uri() const { return testdb::uri(); }
  Client& client() { return *client_; }
  Collection collection(std::string_view name) const { return client_->collection(name); }
  // Adds documents to the (already emptied) Novel database.
  void seed(const Seed& s) const { testdb::seed(*client_, s); }

 private:
  std::optional<Client> client_;
};

}  // namespace testdb
