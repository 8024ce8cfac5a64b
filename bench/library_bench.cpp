// The catalogue command's body (fetch_online_novels: new client, sorted and limited find,
// every document read and turned into its JSON answer) on 100 seeded novels, against a bare
// libmongoc find-and-iterate of the same documents with its own new client, in the same run.
// Then the reading list (get_user_reading_list: the user's entries, each joined with its
// novel) of 10 and of 1,000 entries, against one bare `$in` find of the same novels.
#include <benchmark/benchmark.h>
#include <mongoc/mongoc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/commands/catalog.hpp"
#include "backend/commands/reading_list.hpp"
#include "common/json_write.hpp"
#include "tests/db/test_db.hpp"

namespace {

constexpr int kNovels = 100;

void append_strings(bson_t* b, const char* key, const std::vector<std::string>& items) {
  bson_t arr;
  bson_append_array_begin(b, key, -1, &arr);
  for (std::size_t i = 0; i < items.size(); ++i)
    bson_append_utf8(&arr, std::to_string(i).c_str(), -1, items[i].c_str(), -1);
  bson_append_array_end(b, &arr);
}

// A catalogue entry with the fields the answer carries and a few it drops.
testdb::Bson typical_novel(int n) {
  bson_t* b = bson_new();
  bson_oid_t oid;
  char hex[25];
  std::snprintf(hex, sizeof hex, "%024x", n + 1);
  bson_oid_init_from_string(&oid, hex);
  bson_append_oid(b, "_id", -1, &oid);
  const std::string title = "The Chronicles of the Wandering Sword, Volume " + std::to_string(n);
  bson_append_utf8(b, "title", -1, title.c_str(), -1);
  bson_append_utf8(b, "type", -1, n % 5 == 0 ? "manga" : "novel", -1);
  bson_append_utf8(b, "alt", -1, "Wandering Sword", -1);
  bson_append_utf8(b, "coverUrl", -1,
                   "https://images.example.org/covers/wandering-sword-large.webp", -1);
  std::string description;
  for (int i = 0; i < 6; ++i)
    description += "A young swordsman leaves his village to find the masters of the old schools. ";
  description += "Caf\xc3\xa9, \xd0\xbc\xd0\xb8\xd1\x80 \"quoted\".";
  bson_append_utf8(b, "description", -1, description.c_str(), -1);
  bson_append_utf8(b, "author", -1, "Lin Qingyu", -1);
  bson_append_utf8(b, "artist", -1, "Studio Hanfeng", -1);
  bson_append_utf8(b, "status", -1, "Ongoing", -1);
  bson_append_int32(b, "releaseYear", -1, 2019);
  bson_append_utf8(b, "ageRating", -1, "13+", -1);
  append_strings(b, "genres", {"Action", "Adventure", "Fantasy", "Martial Arts", "Drama"});
  append_strings(
      b, "tags",
      {"swordplay", "cultivation", "journey", "mentor", "revenge", "sects", "tournament"});
  bson_append_int64(b, "views", -1, 100000 + n * 37 % 1000);
  bson_append_int32(b, "chapters", -1, 120);
  bson_append_double(b, "rating", -1, 4.35);
  bson_append_date_time(b, "createdAt", -1, 1600000000000);
  return testdb::Bson(b);
}

// The data the database holds now; each benchmark family seeds its own when it starts.
enum class Data { none, catalog, reading_lists };
Data seeded = Data::none;

void seed_once() {
  if (seeded == Data::catalog) return;
  testdb::Client client;
  testdb::Seed s;
  for (int i = 0; i < kNovels; ++i) s.novels.push_back(typical_novel(i));
  testdb::reset(client, s);
  seeded = Data::catalog;
}

// Visits every document of `cursor`, destroys it and gives the count.
int drain(mongoc_cursor_t* cursor) {
  const bson_t* doc;
  int n = 0;
  while (mongoc_cursor_next(cursor, &doc)) {
    benchmark::DoNotOptimize(doc);
    ++n;
  }
  mongoc_cursor_destroy(cursor);
  return n;
}

// New client, the same find (sort by views descending, limit 100), every document visited.
int bare_find() {
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(testdb::uri().c_str(), &error);
  mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri, &error);
  mongoc_collection_t* coll = mongoc_client_get_collection(client, "Novel", "novels");
  bson_t filter = BSON_INITIALIZER, opts = BSON_INITIALIZER, sort;
  BSON_APPEND_DOCUMENT_BEGIN(&opts, "sort", &sort);
  BSON_APPEND_INT32(&sort, "views", -1);
  bson_append_document_end(&opts, &sort);
  BSON_APPEND_INT64(&opts, "limit", kNovels);
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, &filter, &opts, nullptr);
  const int n = drain(cursor);
  bson_destroy(&opts);
  bson_destroy(&filter);
  mongoc_collection_destroy(coll);
  mongoc_client_destroy(client);
  mongoc_uri_destroy(uri);
  return n;
}

// The command body, and the compact text the registry sends.
std::size_t fetch() {
  auto answer = commands::fetch_online_novels(testdb::uri());
  if (!answer) return 0;
  const std::string text = common::json::write(*answer).dump();
  benchmark::DoNotOptimize(text.data());
  return answer->size();
}

void BM_BareFind(benchmark::State& state) {
  seed_once();
  if (bare_find() != kNovels) state.SkipWithError("the bare find did not see every novel");
  for (auto _ : state) benchmark::DoNotOptimize(bare_find());
  state.SetItemsProcessed(state.iterations() * kNovels);
}

void BM_FetchOnlineNovels(benchmark::State& state) {
  seed_once();
  if (fetch() != kNovels) state.SkipWithError("fetch_online_novels did not answer every novel");
  for (auto _ : state) benchmark::DoNotOptimize(fetch());
  state.SetItemsProcessed(state.iterations() * kNovels);
}

// Both in each iteration, so the ratio compares like with like on the same machine state.
void BM_FetchOverBare(benchmark::State& state) {
  seed_once();
  using clock = std::chrono::steady_clock;
  clock::duration bare{}, body{};
  for (auto _ : state) {
    auto t0 = clock::now();
    benchmark::DoNotOptimize(bare_find());
    auto t1 = clock::now();
    benchmark::DoNotOptimize(fetch());
    auto t2 = clock::now();
    bare += t1 - t0;
    body += t2 - t1;
  }
  const double calls = double(state.iterations());
  state.counters["bare_us_per_call"] =
      std::chrono::duration<double, std::micro>(bare).count() / calls;
  state.counters["fetch_us_per_call"] =
      std::chrono::duration<double, std::micro>(body).count() / calls;
  state.counters["ratio"] = double(body.count()) / double(bare.count());
}

BENCHMARK(BM_BareFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchOnlineNovels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchOverBare)->Unit(benchmark::kMillisecond);

// Reading lists: 1,000 novels; user n (n = 10 or 1,000) has n entries on novels taken in a
// scattered order, with distinct updatedAt values so that the list order is fixed.
constexpr int kListNovels = 1000;

std::string user_hex(int entries) {
  char hex[25];
  std::snprintf(hex, sizeof hex, "65a1b2c3d4e5f607%08x", entries);
  return hex;
}

// The novels of user n's list, in the list's order.
std::vector<bson_oid_t> list_novels(int entries) {
  std::vector<bson_oid_t> ids;
  for (int i = 0; i < entries; ++i) {
    char hex[25];
    std::snprintf(hex, sizeof hex, "%024x", (i * 7919 + entries) % kListNovels + 1);
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, hex);
    ids.push_back(oid);
  }
  return ids;
}

testdb::Bson typical_entry(const std::string& user, const bson_oid_t& novel, int i) {
  bson_t* b = bson_new();
  bson_oid_t id, user_oid;
  bson_oid_init(&id, nullptr);
  bson_oid_init_from_string(&user_oid, user.c_str());
  bson_append_oid(b, "_id", -1, &id);
  bson_append_oid(b, "user_id", -1, &user_oid);
  bson_append_oid(b, "novel_id", -1, &novel);
  bson_append_utf8(b, "status", -1, i % 3 == 0 ? "reading" : "planned", -1);
  if (i % 2 == 0) bson_append_double(b, "rating", -1, 4.5);
  bson_t progress;
  bson_append_document_begin(b, "progress", -1, &progress);
  bson_append_int32(&progress, "lastChapter", -1, i % 120);
  bson_append_int32(&progress, "lastVolume", -1, 1);
  bson_append_date_time(&progress, "lastReadAt", -1, 1700000000000 + i);
  bson_append_document_end(b, &progress);
  bson_append_utf8(b, "notes", -1, "", -1);
  bson_t lists;
  bson_append_array_begin(b, "customLists", -1, &lists);
  bson_append_array_end(b, &lists);
  bson_append_date_time(b, "addedAt", -1, 1690000000000 + i);
  bson_append_date_time(b, "updatedAt", -1, 1710000000000 - i);
  return testdb::Bson(b);
}

void seed_lists_once() {
  if (seeded == Data::reading_lists) return;
  testdb::Client client;
  testdb::Seed s;
  for (int i = 0; i < kListNovels; ++i) s.novels.push_back(typical_novel(i));
  for (int entries : {10, 1000}) {
    const auto novels = list_novels(entries);
    for (int i = 0; i < entries; ++i)
      s.reading_lists.push_back(typical_entry(user_hex(entries), novels[i], i));
  }
  testdb::reset(client, s);
  seeded = Data::reading_lists;
}

// New client, one find of the list's novels by `_id` `$in`, every document visited.
int bare_in(const std::vector<bson_oid_t>& ids) {
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(testdb::uri().c_str(), &error);
  mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri, &error);
  mongoc_collection_t* coll = mongoc_client_get_collection(client, "Novel", "novels");
  bson_t filter = BSON_INITIALIZER, by_id, in;
  BSON_APPEND_DOCUMENT_BEGIN(&filter, "_id", &by_id);
  BSON_APPEND_ARRAY_BEGIN(&by_id, "$in", &in);
  for (std::size_t i = 0; i < ids.size(); ++i)
    BSON_APPEND_OID(&in, std::to_string(i).c_str(), &ids[i]);
  bson_append_array_end(&by_id, &in);
  bson_append_document_end(&filter, &by_id);
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, &filter, nullptr, nullptr);
  const int n = drain(cursor);
  bson_destroy(&filter);
  mongoc_collection_destroy(coll);
  mongoc_client_destroy(client);
  mongoc_uri_destroy(uri);
  return n;
}

// The command body; answers how many entries carry their novel's title.
int reading_list(const std::string& user) {
  auto answer = commands::get_user_reading_list(testdb::uri(), user);
  if (!answer) return -1;
  benchmark::DoNotOptimize(answer->text.data());
  int joined = 0;
  for (std::size_t at = 0; (at = answer->text.find("\"novel_title\":\"", at)) != std::string::npos;
       ++at)
    ++joined;
  return joined;
}

// Both in each iteration, alternately; the ratio of each pair, then its min/median/max.
void BM_ReadingListOverBareIn(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  seed_lists_once();
  const std::string user = user_hex(entries);
  const auto ids = list_novels(entries);
  std::vector<bson_oid_t> distinct = ids;
  std::sort(distinct.begin(), distinct.end(),
            [](const bson_oid_t& a, const bson_oid_t& b) { return bson_oid_compare(&a, &b) < 0; });
  distinct.erase(
      std::unique(distinct.begin(), distinct.end(),
                  [](const bson_oid_t& a, const bson_oid_t& b) { return bson_oid_equal(&a, &b); }),
      distinct.end());
  if (bare_in(ids) != static_cast<int>(distinct.size()))
    state.SkipWithError("the bare $in did not see every novel");
  if (reading_list(user) != entries)
    state.SkipWithError("get_user_reading_list did not join every entry");

  using clock = std::chrono::steady_clock;
  std::vector<double> bare_ms, list_ms, ratios;
  for (auto _ : state) {
    auto t0 = clock::now();
    benchmark::DoNotOptimize(bare_in(ids));
    auto t1 = clock::now();
    benchmark::DoNotOptimize(reading_list(user));
    auto t2 = clock::now();
    bare_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    list_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    ratios.push_back(list_ms.back() / bare_ms.back());
  }
  const auto median = [](std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    const std::size_t n = xs.size();
    return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
  };
  state.counters["bare_ms_median"] = median(bare_ms);
  state.counters["list_ms_median"] = median(list_ms);
  state.counters["list_ms_min"] = *std::min_element(list_ms.begin(), list_ms.end());
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

BENCHMARK(BM_ReadingListOverBareIn)
    ->Arg(10)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadingListOverBareIn)
    ->Arg(1000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
