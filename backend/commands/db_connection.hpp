// The frame every database command runs in: one client per call, opened from the argument or
// the configured default, reporting its failures in the command's style, and the identifier
// arguments that become ObjectIds only after the connection step.
#pragma once

#include <mongoc/mongoc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.hpp"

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
  // An error text of this connection with the secret of its connection string removed.
  std::string scrub(std::string text) const;

 private:
  friend common::Expected<Connection> connect(std::string_view, Fallback, ConnectStyle);
  Connection(mongoc_client_t* client, std::string connection)
      : client_(client), connection_(std::move(connection)) {}

  mongoc_client_t* client_;
  std::string connection_;
};

// Time-outs for a connection string that does not set its own, in milliseconds. The driver's
// own (10 s to connect, 5 minutes for a reply) would hold a call on a frozen server for minutes.
// Every call opens a fresh connection, so a server that is down or frozen is found while it
// is selected: within the connect time-out (which bounds the handshake too).
inline constexpr std::int32_t kConnectTimeoutMs = 5'000;
inline constexpr std::int32_t kServerSelectionTimeoutMs = 5'000;
// Bounds each wait for one reply, which is a server's whole answer to one round trip (a batch
// of up to 16 MB): long enough for a slow query on a large collection over a slow link, short
// enough that a server that stops in the middle of a call is given up in well under a minute
// (this, then the driver's one retry of a read, which fails at selection).
inline constexpr std::int32_t kSocketTimeoutMs = 30'000;

// Sets the three time-outs above on `uri` where it does not set them itself.
void apply_default_timeouts(mongoc_uri_t* uri);

// Steps 1 to 4 of every database command: choose the connection string (only a text of length
// zero falls back), parse it, create the client (with the time-outs above where the string sets
// none). Errors come styled and scrubbed.
common::Expected<Connection> connect(std::string_view mongo_uri, Fallback fallback,
                                     ConnectStyle style);

// An identifier argument as an ObjectId: 24 hexadecimal digits in either case. The error is the
// reason alone; callers add their prefix.
common::Expected<bson_oid_t> parse_object_id(std::string_view text);

// 24 lowercase hexadecimal digits.
std::string to_hex(const bson_oid_t& oid);

// The current UTC time as milliseconds since the epoch.
std::int64_t now_millis();

}  // namespace commands::db
