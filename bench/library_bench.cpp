// The catalogue command's body (fetch_online_novels: new client, sorted and limited find,
// every document read and turned into its JSON answer) on 100 seeded novels, against a bare
// libmongoc find-and-iterate of the same documents with its own new client, in the same run.
#include <benchmark/benchmark.h>
#include <mongoc/mongoc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/commands/catalogue.hpp"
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

void seed_once() {
  static const bool seeded = [] {
    testdb::Client client;
    testdb::Seed s;
    for (int i = 0; i < kNovels; ++i) s.novels.push_back(typical_novel(i));
    testdb::reset(client, s);
    return true;
  }();
  (void)seeded;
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
  const bson_t* doc;
  int n = 0;
  while (mongoc_cursor_next(cursor, &doc)) {
    benchmark::DoNotOptimize(doc);
    ++n;
  }
  mongoc_cursor_destroy(cursor);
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
  const std::string text = answer->dump();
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

}  // namespace

BENCHMARK_MAIN();
