/*
 * Starts a database server as a child process, learns its address from the first line it prints,
 * and wraps the mongoc driver in owning C++ types that turn driver errors into std::runtime_error.
 * The first call to uri() launches this binary's server and pings it; later calls return the
 * stored string. DbTest::SetUp() takes that string, connects a Client and resets the database
 * before each case. Server keeps its process state under one mutex, while the wrappers hold a
 * driver handle each and free it in their destructors.
 */
#include "tests/db/test_db.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace testdb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto start_timeout = std::chrono::seconds(60);
constexpr auto ping_timeout = std::chrono::seconds(30);

std::string server_binary() {
  // A variable that is set but empty counts as unset, so the path under the source directory is
  // used.
  if (const char* env = std::getenv("MIREVEL_TESTDB"); env && *env) return env;
  return std::string(MIREVEL_TESTDB_SOURCE_DIR) + "/.cache/testdb/mirevel-testdb";
}

std::string error_text(const bson_error_t& error) {
  return std::string(error.message) + " (domain " + std::to_string(error.domain) + ", code " +
         std::to_string(error.code) + ")";
}

void init_driver() {
  // The driver must be initialised once before other use; call_once makes this hold when several
  // threads create clients.
  static std::once_flag once;
  std::call_once(once, [] { mongoc_init(); });
}

// Reads one line from fd, or throws when none comes before the deadline.
std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    // The cast drops fractions, so less than one millisecond left counts as expired. The time left
    // is computed again on each pass, so the deadline covers the whole line and not each byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("timed out waiting for its connection string");
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (r == 0) continue;
    char c;
    // Reading one byte at a time never takes anything past the newline. poll() also reports a
    // closed pipe as ready; read() then returns 0, which is how an early exit of the child is
    // noticed.
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("it exited before printing its connection string");
    if (c == '\n') return line;
    line += c;
  }
}

// A server process: this binary's own (destroyed at exit, which stops it), or a test's.
class Server {
 public:
  // `log_level` as the server's -log-level; its log (standard error) goes to `log_path`, or to
  // ours when that is empty.
  explicit Server(std::string log_level = "error", std::string log_path = {})
      : log_level_(std::move(log_level)), log_path_(std::move(log_path)) {}
  ~Server() { stop(); }

  // Holds the lock through launch and ping, so concurrent first callers wait for one server
  // instead of starting several. The outcome is remembered either way: a filled uri_ is returned
  // at once, a filled error_ is thrown again without another attempt.
  const std::string& start() {
    std::lock_guard lock(mutex_);
    if (!uri_.empty()) return uri_;
    if (!error_.empty()) throw std::runtime_error(error_);
    try {
      launch();
      wait_for_ping();
    } catch (const std::exception& e) {
      error_ = "test database server " + server_binary() + ": " + e.what();
      // The mutex is already held and is not recursive, so this must be stop_locked() and not
      // stop(). It does nothing when launch() failed before a child existed.
      stop_locked();
      throw std::runtime_error(error_);
    }
    return uri_;
  }

  long pid() {
    std::lock_guard lock(mutex_);
    // uri_ is filled only after a successful ping, so a child that is not yet confirmed is
    // reported as 0.
    return uri_.empty() ? 0 : static_cast<long>(pid_);
  }

  std::string bare_uri() {
    // start() takes and releases the mutex itself, so it has to be called before the lock below.
    start();
    std::lock_guard lock(mutex_);
    return bare_uri_;
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stop_locked();
  }

 private:
  void launch() {
    std::string binary = server_binary();
    if (::access(binary.c_str(), X_OK) != 0)
      throw std::runtime_error(
          "not found or not executable (run scripts/setup, or set MIREVEL_TESTDB)");

    // Both pipes close on exec, so no other child we or the tests start keeps them open: the
    // server sees end of file on its stdin as soon as this process is gone, however it ends.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the new descriptor without the close-on-exec flag, so the server keeps these two
    // pipe ends as its stdin and stdout while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!log_path_.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path_.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Port 0 lets the kernel pick a free port, so several test binaries can run at once; the port
    // chosen is known only from the line the server prints.
    std::string listen = "127.0.0.1:0";
    char* argv[] = {binary.data(),     const_cast<char*>("-listen"),
                    listen.data(),     const_cast<char*>("-log-level"),
                    log_level_.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. The
    // parent then closes the child's pipe ends: if it kept out[1] open, read_line() would never
    // see end of file from a server that died.
    int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error(std::string("cannot start: ") + std::strerror(rc));
    }
    // Recorded before anything below can throw, so that start() can stop the child and close both
    // pipes through stop_locked().
    pid_ = pid;
    owner_ = ::getpid();
    stdin_ = in[1];
    stdout_ = out[0];

    std::string line = read_line(stdout_, Clock::now() + start_timeout);
    // rfind with position 0 matches only at the beginning, so this is a prefix test.
    if (line.rfind("mongodb://", 0) != 0)
      throw std::runtime_error("unexpected first line: " + line);
    // A short server selection timeout turns a dead server into a quick, clear failure.
    bare_uri_ = line;
    uri_candidate_ =
        line + (line.find('?') == std::string::npos ? "?" : "&") + "serverSelectionTimeoutMS=2000";
  }

  void wait_for_ping() {
    init_driver();
    bson_error_t error;
    mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri_candidate_.c_str(), &error);
    if (!parsed) throw std::runtime_error("bad connection string: " + error_text(error));
    mongoc_client_t* client = mongoc_client_new_from_uri_with_error(parsed, &error);
    // The client keeps its own copy of the URI, so this one is freed before the check and neither
    // path leaks it.
    mongoc_uri_destroy(parsed);
    if (!client) throw std::runtime_error("cannot create a client: " + error_text(error));
    bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
    auto deadline = Clock::now() + ping_timeout;
    std::string last;
    bool ok = false;
    while (Clock::now() < deadline) {
      // The driver initialises the reply on failure too, so it is destroyed after every attempt.
      bson_t reply;
      ok = mongoc_client_command_simple(client, "admin", ping, nullptr, &reply, &error);
      bson_destroy(&reply);
      if (ok) break;
      last = error_text(error);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Both are freed before the throw below, which reports the error of the last failed attempt.
    bson_destroy(ping);
    mongoc_client_destroy(client);
    if (!ok) throw std::runtime_error("does not answer ping: " + last);
    // Publishes the address: from here on start() returns it and pid() reports the process.
    uri_ = uri_candidate_;
  }

  void stop_locked() {
    // A forked child (a death test) must not stop its parent's server.
    if (pid_ <= 0 || owner_ != ::getpid()) return;
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a server a test left frozen takes the signal only once it runs
    // waitpid() gives 0 while the child still runs, its pid once reaped and -1 on error, so the
    // loop ends on either of the last two. After ten seconds SIGKILL, which cannot be caught, is
    // followed by a blocking wait, so no zombie is left.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(stdout_);
    pid_ = 0;
    // Once the address is cleared, pid() reports 0 and a later start() launches a new server.
    uri_.clear();
  }

  std::string log_level_;
  std::string log_path_;
  // Guards the process state below; the two log settings above do not change after construction.
  std::mutex mutex_;
  // 0 means there is no child to stop.
  pid_t pid_ = 0;
  // The process that spawned the server. After a fork the child has a copy of pid_ but a different
  // getpid(), which is how stop_locked() tells them apart.
  pid_t owner_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string bare_uri_;
  std::string uri_candidate_;
  std::string uri_;
  // Set by the first failed start and never cleared, so later calls fail at once instead of
  // waiting out the timeouts again.
  std::string error_;
};

// Errors only: the server logs every refused request at warning level, and some tests make
// requests that are refused on purpose.
Server& server() {
  // Built on the first call and destroyed at normal exit, where the destructor stops the server.
  static Server instance("error");
  return instance;
}

void check(bool ok, const bson_error_t& error, const char* what) {
  // error is read only on failure, so callers may pass one the driver never filled. As it is a
  // reference, a driver call in the same argument list can still fill it before it is read here.
  if (!ok) throw std::runtime_error(std::string(what) + ": " + error_text(error));
}

}  // namespace

const std::string& uri() {
  return server().start();
}

long server_pid() {
  return server().pid();
}

std::string bare_uri() {
  return server().bare_uri();
}

// Keeps Server, which is local to this source file, out of the header.
struct LoggingServer::Impl {
  explicit Impl(const std::string& log_path) : server("warn", log_path) {}
  Server server;
};

LoggingServer::LoggingServer(const std::string& log_path)
    : impl_(std::make_unique<Impl>(log_path)) {
  uri_ = impl_->server.start();
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
LoggingServer::~LoggingServer() = default;

Frozen::Frozen() {
  // Makes sure a server is running; without this server_pid() could be 0.
  uri();
  pid_ = server_pid();
  if (pid_ <= 0 || ::kill(static_cast<pid_t>(pid_), SIGSTOP) != 0)
    throw std::runtime_error("cannot stop the test database server");
  // SIGSTOP takes effect asynchronously: wait until the server is seen stopped.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    // With WNOHANG, waitid() also returns 0 when nothing has changed; the zeroed si_pid then
    // differs from pid_, so the loop goes on. WSTOPPED without WEXITED leaves an exit status for
    // stop_locked() to collect.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == static_cast<pid_t>(pid_))
      break;
    if (Clock::now() > deadline) {
      // The destructor does not run when a constructor throws, so the server has to be continued
      // here.
      thaw();
      throw std::runtime_error("the test database server did not stop");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Frozen::~Frozen() {
  thaw();
}

void Frozen::thaw() {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGCONT);
  // Makes a second call, such as the destructor's after an explicit thaw(), do nothing.
  pid_ = 0;
}

// --- Bson ---

Bson::Bson() : doc_(bson_new()) {}
Bson::Bson(bson_t* owned) : doc_(owned) {
  // Rejecting null here lets the other methods use doc_ without checking it.
  if (!doc_) throw std::invalid_argument("testdb::Bson: null document");
}
Bson Bson::copy_of(const bson_t* doc) {
  return Bson(bson_copy(doc));
}
Bson::Bson(const Bson& other) : doc_(bson_copy(other.doc_)) {}
// The source receives a new empty document, so a moved-from Bson is still usable and its doc_ is
// not null.
Bson::Bson(Bson&& other) noexcept : doc_(std::exchange(other.doc_, bson_new())) {}
// The parameter is already a copy or a moved value; after the swap it frees the old document when
// it goes, which also makes self-assignment work.
Bson& Bson::operator=(Bson other) noexcept {
  std::swap(doc_, other.doc_);
  return *this;
}
Bson::~Bson() {
  bson_destroy(doc_);
}

std::string Bson::json() const {
  size_t n = 0;
  // The driver allocates the text, so it is copied into a string and released with bson_free. Null
  // means the document could not be converted.
  char* text = bson_as_canonical_extended_json(doc_, &n);
  if (!text) return "<invalid BSON>";
  std::string s(text, n);
  bson_free(text);
  return s;
}

std::string Bson::relaxed_json() const {
  size_t n = 0;
  char* text = bson_as_relaxed_extended_json(doc_, &n);
  if (!text) return "<invalid BSON>";
  std::string s(text, n);
  bson_free(text);
  return s;
}

Bson json(std::string_view text) {
  bson_error_t error;
  // The length is passed explicitly because a string_view need not end in NUL.
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<ssize_t>(text.size()), &error);
  if (!doc) throw std::runtime_error("testdb::json: " + std::string(error.message));
  return Bson(doc);
}

// --- Collection ---

Collection::Collection(mongoc_collection_t* owned) : coll_(owned) {}
Collection::Collection(Collection&& other) noexcept : coll_(std::exchange(other.coll_, nullptr)) {}
Collection& Collection::operator=(Collection&& other) noexcept {
  // The old handle passes to other, whose destructor frees it.
  std::swap(coll_, other.coll_);
  return *this;
}
Collection::~Collection() {
  if (coll_) mongoc_collection_destroy(coll_);
}

void Collection::insert(const Bson& doc) const {
  bson_error_t error;
  check(mongoc_collection_insert_one(coll_, doc.get(), nullptr, nullptr, &error), error, "insert");
}

void Collection::insert(const std::vector<Bson>& docs) const {
  // seed() passes all six lists, including those a test left empty.
  if (docs.empty()) return;
  // A plain array: bson_t's alignment attribute does not survive as a template argument.
  auto ptrs = static_cast<const bson_t**>(bson_malloc(docs.size() * sizeof(bson_t*)));
  // Borrowed pointers: docs keeps the documents alive during the insert.
  for (size_t i = 0; i < docs.size(); ++i) ptrs[i] = docs[i].get();
  bson_error_t error;
  bool ok = mongoc_collection_insert_many(coll_, ptrs, docs.size(), nullptr, nullptr, &error);
  // Freed before check(), which may throw.
  bson_free(ptrs);
  check(ok, error, "insert_many");
}

std::vector<Bson> Collection::find(const Bson& filter, const Bson& opts) const {
  mongoc_cursor_t* cursor =
      mongoc_collection_find_with_opts(coll_, filter.get(), opts.get(), nullptr);
  std::vector<Bson> out;
  // Points into the cursor and is valid only until the next step, so each document is copied.
  const bson_t* doc;
  while (mongoc_cursor_next(cursor, &doc)) out.push_back(Bson::copy_of(doc));
  bson_error_t error;
  // mongoc_cursor_next() returns false both at the end and on an error, so the two must be told
  // apart here; otherwise a failed query would look like a short result.
  bool failed = mongoc_cursor_error(cursor, &error);
  mongoc_cursor_destroy(cursor);
  check(!failed, error, "find");
  return out;
}

std::optional<Bson> Collection::find_one(const Bson& filter) const {
  auto found = find(filter, json(R"({"limit": 1})"));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::int64_t Collection::count(const Bson& filter) const {
  bson_error_t error;
  std::int64_t n =
      mongoc_collection_count_documents(coll_, filter.get(), nullptr, nullptr, nullptr, &error);
  // The driver returns -1 on failure; 0 is a valid count.
  check(n >= 0, error, "count_documents");
  return n;
}

// --- Client ---

Client::Client(const std::string& connection) {
  // The connection string may come from elsewhere than uri(), so the driver may not be initialised
  // yet.
  init_driver();
  bson_error_t error;
  mongoc_uri_t* parsed = mongoc_uri_new_with_error(connection.c_str(), &error);
  check(parsed != nullptr, error, "connection string");
  client_ = mongoc_client_new_from_uri_with_error(parsed, &error);
  mongoc_uri_destroy(parsed);
  check(client_ != nullptr, error, "client");
}
Client::Client(Client&& other) noexcept : client_(std::exchange(other.client_, nullptr)) {}
Client& Client::operator=(Client&& other) noexcept {
  std::swap(client_, other.client_);
  return *this;
}
Client::~Client() {
  if (client_) mongoc_client_destroy(client_);
}

Collection Client::collection(std::string_view name, std::string_view db) const {
  // The temporary strings supply the terminating NUL and live until the call returns. The
  // collection refers to its client, so the Client must outlive it.
  return Collection(
      mongoc_client_get_collection(client_, std::string(db).c_str(), std::string(name).c_str()));
}

Bson Client::command(const Bson& cmd, std::string_view db) const {
  bson_t reply;
  bson_error_t error;
  bool ok = mongoc_client_command_simple(client_, std::string(db).c_str(), cmd.get(), nullptr,
                                         &reply, &error);
  // Copied and released before check(), so a failed command does not leak the reply.
  Bson out = Bson::copy_of(&reply);
  bson_destroy(&reply);
  check(ok, error, "command");
  return out;
}

void Client::drop_database(std::string_view db) const {
  mongoc_database_t* d = mongoc_client_get_database(client_, std::string(db).c_str());
  bson_error_t error;
  bool ok = mongoc_database_drop(d, &error);
  mongoc_database_destroy(d);
  // 26 = NamespaceNotFound: nothing to drop.
  if (!ok && error.code != 26) check(false, error, "drop database");
}

// --- seeding ---

void seed(const Client& client, const Seed& s) {
  // Pairs each collection name with a pointer to its list in s, so no documents are copied.
  const std::pair<const char*, const std::vector<Bson>*> parts[] = {
      {"users", &s.users},
      {"novels", &s.novels},
      {"chapters", &s.chapters},
      {"manga_chapters", &s.manga_chapters},
      {"reading_lists", &s.reading_lists},
      {"notifications", &s.notifications},
  };
  for (const auto& [name, docs] : parts) {
    try {
      client.collection(name).insert(*docs);
    } catch (const std::exception& e) {
      // Adds the collection to the message, for example "seeding novels: insert_many: ..."
      // followed by the driver's text.
      throw std::runtime_error(std::string("seeding ") + name + ": " + e.what());
    }
  }
}

void reset(const Client& client, const Seed& s) {
  // Dropping first keeps documents of an earlier case from clashing with the seed's ids.
  client.drop_database();
  seed(client, s);
}

void DbTest::SetUp() {
  // GoogleTest builds a new fixture for each case, so each gets its own client, while the server
  // behind uri() is shared by the whole binary.
  client_.emplace(testdb::uri());
  reset(*client_);
}

}  // namespace testdb
