// The frame every database command runs in: one client per call, opened from the argument or
// the configured default, reporting its failures in the command's style, and the identifier
// arguments that become ObjectIds only after the connection step.
#pragma once

#include <mongoc/mongoc.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace commands::db {

inline constexpr const char* kDatabase = "Novel";

// How a command reports a connection string that cannot be parsed and a client that cannot be
// created.
enum class ConnectStyle {
  prefixed,          // "MongoDB connection error: " / "MongoDB client error: "
  parse_and_create,  // "Failed to parse URI: " / "Failed to create client: "
  bare,              // the reason alone
};

// Whether an empty `mongoUri` means the configured default connection string.
enum class Fallback { to_default, none };

struct CollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;

// One command's client on the database "Novel". Collections taken from it must be dropped
// before it (declare them after it).
class Connection {
 public:
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  CollectionPtr collection(const char* name) const;
  // The connection string in use, for scrubbing error texts.
  const std::string& connection_string() const { return connection_; }
  // An error text of this connection with the secret of its connection string removed.
  std::string scrub(std::string text) const;

 private:
  friend std::expected<Connection, std::string> connect(std::string_view, Fallback, ConnectStyle);
  Connection(mongoc_client_t* client, std::string connection)
      : client_(client), connection_(std::move(connection)) {}

  mongoc_client_t* client_;
  std::string connection_;
};

// Steps 1 to 4 of every database command: choose the connection string (only a text of length
// zero falls back), parse it, create the client. Errors come styled and scrubbed.
std::expected<Connection, std::string> connect(std::string_view mongo_uri, Fallback fallback,
                                               ConnectStyle style);

// An identifier argument as an ObjectId: 24 hexadecimal digits in either case. The error is the
// reason alone; callers add their prefix.
std::expected<bson_oid_t, std::string> parse_object_id(std::string_view text);

// 24 lowercase hexadecimal digits.
std::string to_hex(const bson_oid_t& oid);

// The current UTC time as milliseconds since the epoch.
std::int64_t now_millis();

}  // namespace commands::db
