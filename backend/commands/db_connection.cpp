#include "backend/commands/db_connection.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "backend/commands/db_settings.hpp"
#include "common/hex.hpp"
#include "common/utf8.hpp"

namespace commands::db {

namespace {

// The back end logs nothing, and the driver's lines (a warning at every client drop from a
// server without "endSessions", unsupported connection-string options, ...) could also quote a
// connection string: every one is dropped.
void drop_log_line(mongoc_log_level_t, const char*, const char*, void*) {}

// Once, before the first client: the handler goes in before mongoc_init so that nothing the
// driver says while it starts reaches the default handler either.
void init_driver() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_log_set_handler(drop_log_line, nullptr);
    mongoc_init();
  });
}

struct Prefixes {
  const char* parse;
  const char* create;
};

Prefixes prefixes(ConnectStyle style) {
  switch (style) {
    case ConnectStyle::prefixed:
      return {"MongoDB connection error: ", "MongoDB client error: "};
    case ConnectStyle::parse_and_create:
      return {"Failed to parse URI: ", "Failed to create client: "};
    case ConnectStyle::bare:
      break;
  }
  return {"", ""};
}

struct UriDeleter {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};

}  // namespace

void apply_default_timeouts(mongoc_uri_t* uri) {
  const std::pair<const char*, std::int32_t> defaults[] = {
      {MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs},
      {MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs},
      {MONGOC_URI_SOCKETTIMEOUTMS, kSocketTimeoutMs},
  };
  for (const auto& [option, value] : defaults) {
    if (!mongoc_uri_has_option(uri, option)) mongoc_uri_set_option_as_int32(uri, option, value);
  }
}

Connection::Connection(Connection&& other) noexcept
    : client_(other.client_), connection_(std::move(other.connection_)) {
  other.client_ = nullptr;
}

Connection::~Connection() {
  if (client_ != nullptr) mongoc_client_destroy(client_);
}

CollectionPtr Connection::collection(const char* name) const {
  return CollectionPtr(mongoc_client_get_collection(client_, kDatabase, name));
}

std::string Connection::scrub(std::string text) const {
  return settings::scrub_credentials(std::move(text), connection_);
}

common::Expected<Connection> connect(std::string_view mongo_uri, Fallback fallback,
                                     ConnectStyle style) {
  init_driver();
  const Prefixes p = prefixes(style);
  std::string connection(mongo_uri);
  if (connection.empty() && fallback == Fallback::to_default) {
    auto configured = settings::default_connection_string();
    if (!configured) return common::unexpected(p.parse + settings::no_default_connection_string());
    connection = std::move(*configured);
  }

  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(
      mongoc_uri_new_with_error(connection.c_str(), &error));
  if (!uri)
    return common::unexpected(p.parse + settings::scrub_credentials(error.message, connection));
  apply_default_timeouts(uri.get());

  mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri.get(), &error);
  if (client == nullptr) {
    // A "mongodb+srv" string is resolved to its hosts while the client is made: a failed
    // look-up belongs to reading the connection string.
    const bool srv_lookup = mongoc_uri_get_srv_hostname(uri.get()) != nullptr &&
                            error.domain == MONGOC_ERROR_STREAM &&
                            error.code == MONGOC_ERROR_STREAM_NAME_RESOLUTION;
    return common::unexpected((srv_lookup ? p.parse : p.create) +
                              settings::scrub_credentials(error.message, connection));
  }
  mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
  return Connection(client, std::move(connection));
}

common::Expected<bson_oid_t> parse_object_id(std::string_view text) {
  if (text.size() % 2 != 0 || text.size() != 24) {
    return common::unexpected(
        "provided hex string representation must be exactly 12 bytes, instead got: \"" +
        std::string(text) + "\", length " + std::to_string(text.size()));
  }
  bson_oid_t oid;
  if (common::bytes_from_hex(text, oid.bytes)) return oid;
  const auto i = static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return common::hex_value(c) < 0; }) -
      text.begin());
  // The offending byte as the character of that code point (Latin-1), so that the message
  // stays valid UTF-8 even when the byte is part of a longer character.
  std::string shown;
  common::append_utf8(shown, static_cast<unsigned char>(text[i]));
  return common::unexpected("invalid character '" + shown + "' was found at index " +
                            std::to_string(i) + " in the provided hex string: \"" +
                            std::string(text) + "\"");
}

std::string to_hex(const bson_oid_t& oid) {
  std::string out;
  common::append_hex(out, oid.bytes);
  return out;
}

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace commands::db
