#include "demo/seed_demo.hpp"

#include "backend/files/read_file.hpp"
#include "common/expected.hpp"

#include <arpa/inet.h>
#include <mongoc/mongoc.h>
#include <sys/socket.h>

#include <memory>

namespace demo {
namespace {

struct ClientDeleter {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
struct UriDeleter {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct DatabaseDeleter {
  void operator()(mongoc_database_t* d) const { mongoc_database_destroy(d); }
};
struct CollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
using ClientPtr = std::unique_ptr<mongoc_client_t, ClientDeleter>;
using UriPtr = std::unique_ptr<mongoc_uri_t, UriDeleter>;
using DatabasePtr = std::unique_ptr<mongoc_database_t, DatabaseDeleter>;
using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;

// Plain arrays for insert_many: bson_t's alignment attribute does not survive as a template
// argument. A bson_t made by bson_init_static points into itself, so each is made in place.
struct StaticDocs {
  explicit StaticDocs(std::size_t n) : docs(new bson_t[n]), ptrs(new const bson_t*[n]) {}
  StaticDocs(const StaticDocs&) = delete;
  StaticDocs& operator=(const StaticDocs&) = delete;
  ~StaticDocs() {
    delete[] docs;
    delete[] ptrs;
  }
  bson_t* docs;
  const bson_t** ptrs;
};

bool known_collection(std::string_view name) {
  for (auto c : collections)
    if (c == name) return true;
  return false;
}

std::string quoted(std::string_view key) {
  std::string out(1, '`');
  out.append(key).push_back('`');
  return out;
}

bool local_host(const mongoc_host_list_t& host) {
  if (host.family == AF_UNIX) return true;
  std::string_view name = host.host;
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.host, &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace

std::vector<Catalog::DocumentView> Catalog::documents(std::string_view collection) const {
  std::vector<DocumentView> out;
  bson_iter_t it;
  bson_iter_t child;
  if (!bson_iter_init(&it, doc_)) return out;
  while (bson_iter_next(&it)) {
    if (std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)) != collection) continue;
    if (!bson_iter_recurse(&it, &child)) continue;
    while (bson_iter_next(&child)) {
      const std::uint8_t* data = nullptr;
      std::uint32_t len = 0;
      bson_iter_document(&child, &len, &data);
      if (data) out.push_back({data, len});
    }
  }
  return out;
}

common::Expected<Catalog> parse_catalog(std::string_view text) {
  // The parser also takes a top-level array (as a document keyed "0", "1", ...).
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{')
    return common::unexpected("not a JSON object");
  bson_error_t error;
  bson_t* parsed = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      static_cast<ssize_t>(text.size()), &error);
  if (!parsed) return common::unexpected("not valid extended JSON: " + std::string(error.message));
  Catalog catalog(parsed);

  bson_iter_t it;
  if (!bson_iter_init(&it, catalog.get())) return common::unexpected("not a JSON object");
  std::vector<std::string_view> seen;
  while (bson_iter_next(&it)) {
    std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
    if (!known_collection(key))
      return common::unexpected(quoted(key) + " is not a collection of the catalogue");
    for (auto s : seen)
      if (s == key) return common::unexpected(quoted(key) + " comes twice");
    seen.push_back(key);
    if (!BSON_ITER_HOLDS_ARRAY(&it))
      return common::unexpected(quoted(key) + " is not a list of documents");
    bson_iter_t child;
    if (!bson_iter_recurse(&it, &child)) return common::unexpected(quoted(key) + " cannot be read");
    for (std::size_t i = 0; bson_iter_next(&child); ++i)
      if (!BSON_ITER_HOLDS_DOCUMENT(&child))
        return common::unexpected("element " + std::to_string(i) + " of " + quoted(key) +
                                  " is not a document");
  }
  return catalog;
}

common::Expected<Catalog> read_catalog(const std::string& path) {
  auto text = files::read_file(path);
  if (!text) return common::unexpected(path + ": " + text.error().system_text());
  auto catalog = parse_catalog(*text);
  if (!catalog) return common::unexpected(path + ": " + catalog.error());
  return catalog;
}

bool is_local(const std::string& connection) {
  bson_error_t error;
  UriPtr uri(mongoc_uri_new_with_error(connection.c_str(), &error));
  if (!uri) return false;
  // An SRV connection string names no hosts of its own: they come from DNS.
  if (mongoc_uri_get_srv_hostname(uri.get())) return false;
  const mongoc_host_list_t* hosts = mongoc_uri_get_hosts(uri.get());
  if (!hosts) return false;
  for (const mongoc_host_list_t* h = hosts; h; h = h->next)
    if (!local_host(*h)) return false;
  return true;
}

common::Expected<SeedResult> seed(const std::string& connection, const Catalog& catalog,
                                  bool only_if_empty) {
  mongoc_init();
  bson_error_t error;
  UriPtr uri(mongoc_uri_new_with_error(connection.c_str(), &error));
  if (!uri) return common::unexpected("bad connection string: " + std::string(error.message));
  ClientPtr client(mongoc_client_new_from_uri_with_error(uri.get(), &error));
  if (!client) return common::unexpected("cannot connect: " + std::string(error.message));
  mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
  mongoc_client_set_appname(client.get(), "mirevel-seed-demo");

  auto count = [&](std::string_view name) -> common::Expected<std::int64_t> {
    CollectionPtr coll(
        mongoc_client_get_collection(client.get(), database_name, std::string(name).c_str()));
    bson_t filter = BSON_INITIALIZER;
    std::int64_t n =
        mongoc_collection_count_documents(coll.get(), &filter, nullptr, nullptr, nullptr, &error);
    bson_destroy(&filter);
    if (n < 0)
      return common::unexpected("cannot count " + quoted(name) + ": " + std::string(error.message));
    return n;
  };
  auto counts = [&]() -> common::Expected<std::vector<std::pair<std::string, std::int64_t>>> {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (auto name : collections) {
      auto n = count(name);
      if (!n) return common::unexpected(n.error());
      out.emplace_back(std::string(name), *n);
    }
    return out;
  };

  if (only_if_empty) {
    auto novels = count("novels");
    if (!novels) return common::unexpected(novels.error());
    if (*novels > 0) {
      auto now = counts();
      if (!now) return common::unexpected(now.error());
      return SeedResult{.seeded = false, .counts = std::move(*now)};
    }
  }

  DatabasePtr db(mongoc_client_get_database(client.get(), database_name));
  // 26 = NamespaceNotFound: there was nothing to drop.
  if (!mongoc_database_drop_with_opts(db.get(), nullptr, &error) && error.code != 26)
    return common::unexpected("cannot drop the " + std::string(database_name) +
                              " database: " + std::string(error.message));

  for (auto name : collections) {
    auto views = catalog.documents(name);
    if (views.empty()) continue;
    StaticDocs docs(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (!bson_init_static(&docs.docs[i], views[i].data, views[i].len))
        return common::unexpected("element " + std::to_string(i) + " of " + quoted(name) +
                                  " is not a document");
      docs.ptrs[i] = &docs.docs[i];
    }
    CollectionPtr coll(
        mongoc_client_get_collection(client.get(), database_name, std::string(name).c_str()));
    bson_t reply;
    bool ok =
        mongoc_collection_insert_many(coll.get(), docs.ptrs, views.size(), nullptr, &reply, &error);
    bson_destroy(&reply);
    if (!ok)
      return common::unexpected("cannot insert into " + quoted(name) + ": " +
                                std::string(error.message));
  }
  auto after = counts();
  if (!after) return common::unexpected(after.error());
  return SeedResult{.seeded = true, .counts = std::move(*after)};
}

}  // namespace demo
