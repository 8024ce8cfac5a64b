// Seeding a database with the demo catalogue (demo/catalog.json): one extended-JSON object
// with a list of documents per collection of the Novel database.
#pragma once

#include <bson/bson.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace demo {

inline constexpr const char* database_name = "Novel";

// The collections a catalogue may hold, in the order they are inserted. `novels` comes last, so
// a database with novels in it was seeded to the end; "only when empty" relies on that.
inline constexpr std::array<std::string_view, 6> collections = {
    "users", "chapters", "manga_chapters", "reading_lists", "notifications", "novels"};

// A parsed, checked catalogue: every top-level key is one of `collections`, and every value is
// an array of documents.
class Catalog {
 public:
  explicit Catalog(bson_t* owned) : doc_(owned) {}
  Catalog(Catalog&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
  Catalog& operator=(Catalog&& other) noexcept {
    std::swap(doc_, other.doc_);
    return *this;
  }
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
  ~Catalog() {
    if (doc_) bson_destroy(doc_);
  }

  const bson_t* get() const { return doc_; }
  // The encoded documents of one collection, pointing into this catalogue; empty when it has
  // none. (A bson_t made by bson_init_static points into itself, so it must not be copied:
  // callers init one in place per view.)
  struct DocumentView {
    const std::uint8_t* data;
    std::uint32_t len;
  };
  std::vector<DocumentView> documents(std::string_view collection) const;

 private:
  bson_t* doc_;
};

// Parses catalogue text; the error says what is wrong and where.
common::Expected<Catalog> parse_catalog(std::string_view text);
// Reads and parses a catalogue file; errors name the file.
common::Expected<Catalog> read_catalog(const std::string& path);

struct SeedResult {
  // False when only_if_empty found novels already there and left the database alone.
  bool seeded = false;
  // Documents per collection afterwards, in `collections` order.
  std::vector<std::pair<std::string, std::int64_t>> counts;
};

// Drops the Novel database on the server and inserts the catalogue. With only_if_empty, a
// database that already holds novels is left as it is. Errors never contain the connection
// string (it may carry a password).
common::Expected<SeedResult> seed(const std::string& connection, const Catalog& catalog,
                                  bool only_if_empty);

// True when every host of the connection string is on this machine (loopback address,
// "localhost" or a Unix socket). An SRV connection string or a bad one is not local.
bool is_local(const std::string& connection);

}  // namespace demo
