// The demo catalogue against the real test database: it seeds, the records have the shapes and
// BSON types the back end reads, the demo login works, and the tool keeps a reader's data.
#include "demo/seed_demo.hpp"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/db/test_db.hpp"

namespace {

using testdb::json;

const demo::Catalog& catalog() {
  static const demo::Catalog c = [] {
    auto r = demo::read_catalog(MIREVEL_DEMO_CATALOGUE);
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
  }();
  return c;
}

bson_type_t type_of(const testdb::Bson& doc, const char* key) {
  bson_iter_t it;
  return bson_iter_init_find(&it, doc.get(), key) ? bson_iter_type(&it) : BSON_TYPE_EOD;
}

std::string text(const testdb::Bson& doc, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc.get(), key) || !BSON_ITER_HOLDS_UTF8(&it)) return "<no text>";
  return bson_iter_utf8(&it, nullptr);
}

std::string oid_hex(const testdb::Bson& doc, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc.get(), key) || !BSON_ITER_HOLDS_OID(&it)) return "<no oid>";
  char hex[25];
  bson_oid_to_string(bson_iter_oid(&it), hex);
  return hex;
}

bool is_data_url(const std::string& s) {
  return s.starts_with("data:image/");
}

std::map<std::string, std::int64_t> as_map(const demo::SeedResult& r) {
  return {r.counts.begin(), r.counts.end()};
}

// Runs the built tool with the given connection string; returns its exit status and output.
std::pair<int, std::string> run_tool(const std::string& connection, const std::string& args) {
  std::string cmd =
      "MIREVEL_MONGODB_URI='" + connection + "' '" MIREVEL_SEED_DEMO_EXE "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class SeedDemoTest : public testdb::DbTest {};

TEST_F(SeedDemoTest, SeedsEveryCollectionOfTheFile) {
  auto result = demo::seed(uri(), catalog(), false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->seeded);
  auto counts = as_map(*result);
  for (auto name : demo::collections) {
    std::string n(name);
    EXPECT_EQ(counts[n], static_cast<std::int64_t>(catalog().documents(name).size())) << n;
    EXPECT_EQ(collection(n).count(), counts[n]) << n;
  }
  EXPECT_GE(counts["novels"], 12);
  EXPECT_EQ(counts["users"], 1);
  EXPECT_GE(counts["manga_chapters"], 1);
  EXPECT_GE(counts["reading_lists"], 1);
}

TEST_F(SeedDemoTest, NovelsHaveTheFieldTypesTheReaderTakes) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), false));
  std::set<bson_type_t> years;
  std::set<bson_type_t> statuses;
  bool russian = false;
  for (const auto& n : collection("novels").find()) {
    SCOPED_TRACE(text(n, "title"));
    EXPECT_EQ(type_of(n, "_id"), BSON_TYPE_OID);
    EXPECT_EQ(type_of(n, "title"), BSON_TYPE_UTF8);
    EXPECT_EQ(type_of(n, "type"), BSON_TYPE_UTF8);
    EXPECT_EQ(type_of(n, "views"), BSON_TYPE_INT64);
    EXPECT_EQ(type_of(n, "chapters"), BSON_TYPE_INT32);
    EXPECT_EQ(type_of(n, "rating"), BSON_TYPE_DOUBLE);
    EXPECT_EQ(type_of(n, "createdAt"), BSON_TYPE_DATE_TIME);
    EXPECT_EQ(type_of(n, "genres"), BSON_TYPE_ARRAY);
    EXPECT_TRUE(is_data_url(text(n, "coverUrl"))) << "covers must not need the network";
    years.insert(type_of(n, "releaseYear"));
    statuses.insert(type_of(n, "status"));
    // Cyrillic letters are two bytes in UTF-8 that start with 0xD0 or 0xD1.
    russian |= text(n, "title").find_first_of("\xD0\xD1") != std::string::npos;
  }
  {
    EXPECT_TRUE(years.count(BSON_TYPE_INT32) && years.count(BSON_TYPE_UTF8))
        << "release years as numbers and text";
    EXPECT_TRUE(statuses.count(BSON_TYPE_INT32) && statuses.count(BSON_TYPE_UTF8))
        << "statuses as numbers and text";
    EXPECT_TRUE(russian);
  }
}

TEST_F(SeedDemoTest, TextChaptersBelongToTheirNovelByHexText) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), false));
  std::map<std::string, std::string> type_by_id;
  for (const auto& n : collection("novels").find()) type_by_id[oid_hex(n, "_id")] = text(n, "type");
  std::map<std::string, int> per_novel;
  std::set<bson_type_t> numbers;
  for (const auto& c : collection("chapters").find()) {
    SCOPED_TRACE(text(c, "title"));
    ASSERT_EQ(type_of(c, "novel_id"), BSON_TYPE_UTF8)
        << "a text chapter keeps its novel id as text";
    std::string id = text(c, "novel_id");
    ASSERT_TRUE(type_by_id.count(id)) << id;
    EXPECT_NE(type_by_id[id], "manga");
    ++per_novel[id];
    numbers.insert(type_of(c, "chapter"));
    EXPECT_EQ(type_of(c, "_id"), BSON_TYPE_OID);
    EXPECT_NE(text(c, "content").find('\n'), std::string::npos)
        << "paragraphs on lines of their own";
  }
  for (const auto& [id, type] : type_by_id)
    if (type != "manga") {
      EXPECT_GE(per_novel[id], 2) << id;
    }
  EXPECT_EQ(numbers, (std::set<bson_type_t>{BSON_TYPE_INT32, BSON_TYPE_DOUBLE, BSON_TYPE_UTF8}));
  // Both languages are there to read.
  EXPECT_EQ(collection("chapters").count(json(R"({"title": "Ключи"})")), 1);
  EXPECT_EQ(collection("chapters").count(json(R"({"title": "The Ring of Keys"})")), 1);
}

// The chapter list sorts on the chapter field as the database compares it, numbers before
// texts: every novel of the demo reads in the order its chapters came out, a text chapter
// (an epilogue) included.
TEST_F(SeedDemoTest, EveryNovelsChapterListReadsInPublishingOrder) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), false));
  std::set<std::string> text_numbers;
  for (const auto& n : collection("novels").find(json(R"({"type": {"$ne": "manga"}})"))) {
    const std::string id = oid_hex(n, "_id");
    SCOPED_TRACE(text(n, "title"));
    testdb::Bson filter;
    BSON_APPEND_UTF8(filter.get(), "novel_id", id.c_str());
    std::vector<std::pair<std::int64_t, std::string>> listed;
    for (const auto& c : collection("chapters").find(filter, json(R"({"sort": {"chapter": 1}})"))) {
      bson_iter_t it;
      ASSERT_TRUE(bson_iter_init_find(&it, c.get(), "publishedAt") &&
                  BSON_ITER_HOLDS_DATE_TIME(&it));
      listed.emplace_back(bson_iter_date_time(&it), text(c, "title"));
      if (type_of(c, "chapter") == BSON_TYPE_UTF8) text_numbers.insert(text(c, "chapter"));
    }
    for (std::size_t i = 1; i < listed.size(); ++i)
      EXPECT_LT(listed[i - 1].first, listed[i].first)
          << "\"" << listed[i - 1].second << "\" is listed before \"" << listed[i].second
          << "\" but came out later";
  }
  EXPECT_TRUE(text_numbers.count("Эпилог")) << "a text chapter number is still shown somewhere";
}

TEST_F(SeedDemoTest, TheMangaHasPagesUnderItsObjectId) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), false));
  auto manga = collection("novels").find(json(R"({"type": "manga"})"));
  ASSERT_EQ(manga.size(), 1u);
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, manga[0].get(), "_id"));
  testdb::Bson filter;
  BSON_APPEND_OID(filter.get(), "novel_id", bson_iter_oid(&it));
  auto chapters = collection("manga_chapters").find(filter);
  ASSERT_EQ(static_cast<std::int64_t>(chapters.size()), collection("manga_chapters").count());
  for (const auto& c : chapters) {
    EXPECT_EQ(type_of(c, "chapter"), BSON_TYPE_UTF8);
    bson_iter_t pages;
    ASSERT_TRUE(bson_iter_init_find(&pages, c.get(), "pages") && BSON_ITER_HOLDS_ARRAY(&pages));
    bson_iter_t page;
    ASSERT_TRUE(bson_iter_recurse(&pages, &page));
    int n = 0;
    while (bson_iter_next(&page)) {
      ASSERT_TRUE(BSON_ITER_HOLDS_UTF8(&page));
      EXPECT_TRUE(is_data_url(bson_iter_utf8(&page, nullptr)));
      ++n;
    }
    EXPECT_GE(n, 2);
  }
}

TEST_F(SeedDemoTest, TheDemoLoginAndItsActivity) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), false));
  auto user = collection("users").find_one(json(R"({"username": "demo"})"));
  ASSERT_TRUE(user);
  EXPECT_EQ(text(*user, "email"), "demo@example.com");
  std::string hash = text(*user, "password");
  ASSERT_TRUE(hash.starts_with("$2b$")) << "only a bcrypt hash is stored";
  crypt_data data{};
  const char* again = crypt_rn("demo-reader", hash.c_str(), &data, sizeof data);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again), hash) << "the documented password opens the account";

  std::string uid = oid_hex(*user, "_id");
  std::set<std::string> novel_ids;
  for (const auto& n : collection("novels").find()) novel_ids.insert(oid_hex(n, "_id"));
  auto entries = collection("reading_lists").find();
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) {
    EXPECT_EQ(oid_hex(e, "user_id"), uid);
    EXPECT_TRUE(novel_ids.count(oid_hex(e, "novel_id")));
    EXPECT_EQ(type_of(e, "progress"), BSON_TYPE_DOCUMENT);
    // A whole rating such as 5.0 must stay a double, not become an integer.
    EXPECT_TRUE(type_of(e, "rating") == BSON_TYPE_DOUBLE || type_of(e, "rating") == BSON_TYPE_NULL);
    EXPECT_EQ(type_of(e, "updatedAt"), BSON_TYPE_DATE_TIME);
  }
  int read = 0, unread = 0;
  for (const auto& n : collection("notifications").find()) {
    EXPECT_EQ(oid_hex(n, "userId"), uid);
    EXPECT_EQ(type_of(n, "isRead"), BSON_TYPE_BOOL);
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, n.get(), "isRead"));
    (bson_iter_bool(&it) ? read : unread)++;
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(unread, 0);
}

TEST_F(SeedDemoTest, SeedingReplacesWhatWasThere) {
  seed({.users = {json(R"({"username": "stray"})")}, .novels = {json(R"({"title": "Old"})")}});
  auto result = demo::seed(uri(), catalog(), false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(collection("users").count(json(R"({"username": "stray"})")), 0);
  EXPECT_EQ(collection("novels").count(json(R"({"title": "Old"})")), 0);
  EXPECT_EQ(as_map(*result)["users"], 1);
}

TEST_F(SeedDemoTest, OnlyIfEmptyKeepsAReadersChanges) {
  ASSERT_TRUE(demo::seed(uri(), catalog(), true)->seeded) << "an empty database is seeded";
  collection("reading_lists").insert(json(R"({"status": "mine"})"));
  auto again = demo::seed(uri(), catalog(), true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->seeded);
  EXPECT_EQ(collection("reading_lists").count(json(R"({"status": "mine"})")), 1);
}

TEST_F(SeedDemoTest, OnlyIfEmptyFinishesAnInterruptedSeed) {
  // Novels go in last, so a database with users but no novels was never seeded to the end.
  seed({.users = {json(R"({"username": "demo"})")}});
  auto result = demo::seed(uri(), catalog(), true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->seeded);
  EXPECT_EQ(collection("users").count(), 1);
}

TEST(SeedDemoCatalog, BadCatalogsAreRefusedWithTheirReason) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"novels\": [", "not valid extended JSON"},
      {"[]", "not a JSON object"},
      {"  ", "not a JSON object"},
      {R"({"books": []})", "`books` is not a collection of the catalogue"},
      {R"({"novels": {"title": "A"}})", "`novels` is not a list of documents"},
      {R"({"novels": [{"title": "A"}, 5]})", "element 1 of `novels` is not a document"},
      {R"({"users": [], "users": []})", "`users` comes twice"},
  };
  for (const auto& c : cases) {
    auto r = demo::parse_catalog(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text << " -> " << r.error();
  }
  auto missing = demo::read_catalog("/nonexistent/catalog.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("/nonexistent/catalog.json"), std::string::npos);
  EXPECT_TRUE(demo::parse_catalog(R"({"novels": []})")) << "an empty collection is fine";
}

TEST(SeedDemoCatalog, OnlyServersOnThisMachineCountAsLocal) {
  struct Case {
    const char* connection;
    bool local;
  } cases[] = {
      {"mongodb://127.0.0.1:27017/?serverSelectionTimeoutMS=2000", true},
      {"mongodb://127.4.5.6", true},
      {"mongodb://localhost", true},
      {"mongodb://[::1]:40000", true},
      {"mongodb://%2Ftmp%2Fmongodb.sock", true},
      {"mongodb://db.example.com:27017", false},
      {"mongodb://127.0.0.1,db.example.com", false},
      {"mongodb://user:secret@10.0.0.5/", false},
      {"mongodb+srv://user:secret@cluster.example.net/?appName=Novel", false},
      {"not a connection string", false},
  };
  for (const auto& c : cases) EXPECT_EQ(demo::is_local(c.connection), c.local) << c.connection;
}

TEST_F(SeedDemoTest, TheToolSeedsOnceAndRefusesAnythingRisky) {
  auto [status, out] = run_tool(uri(), "--if-empty '" MIREVEL_DEMO_CATALOGUE "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("seeded the demo catalogue"), std::string::npos) << out;
  std::tie(status, out) = run_tool(uri(), "--if-empty '" MIREVEL_DEMO_CATALOGUE "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("left as it is"), std::string::npos) << out;

  // A bad file is read before anything is dropped.
  std::tie(status, out) = run_tool(uri(), "/nonexistent/catalog.json");
  EXPECT_EQ(status, 1) << out;
  EXPECT_GE(collection("novels").count(), 12);

  // A server elsewhere is refused before any connection, and the password is not echoed.
  std::tie(status, out) =
      run_tool("mongodb://reader:s3cret@db.example.com/", "'" MIREVEL_DEMO_CATALOGUE "'");
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("not on this machine"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;

  std::tie(status, out) = run_tool("", "'" MIREVEL_DEMO_CATALOGUE "'");
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("MIREVEL_MONGODB_URI is not set"), std::string::npos) << out;
}

}  // namespace
