// Reading 10,000 typical novel documents, against a bare validating libbson walk of the same
// bytes (bson_validate_with_error with UTF-8 checks) measured in the same run.

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/models/novel.hpp"

namespace {

// Size of the shared document set. It is also the count read_all must reach and the factor in the
// throughput figures, so all three change together.
constexpr int kDocuments = 10000;

// Pads n with zeros to the 24 hex digits an ObjectId is parsed from: 255 becomes 22 zeros and
// "ff". The 25th char of the buffer holds the terminator.
void append_oid(bson_t* b, const char* key, int n) {
  bson_oid_t oid;
  char hex[25];
  std::snprintf(hex, sizeof hex, "%024x", n);
  bson_oid_init_from_string(&oid, hex);
  bson_append_oid(b, key, -1, &oid);
}

// A BSON array is a document keyed "0", "1", "2" and so on, hence the index as text. Between begin
// and end the array is written inside b, so nothing else may be appended to b until it is closed.
// Length -1 makes libbson measure up to the first NUL.
void append_strings(bson_t* b, const char* key, const std::vector<std::string>& items) {
  bson_t arr;
  bson_append_array_begin(b, key, -1, &arr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string k = std::to_string(i);
    bson_append_utf8(&arr, k.c_str(), -1, items[i].c_str(), -1);
  }
  bson_append_array_end(b, &arr);
}

// A catalogue entry as the database holds it: texts of a few dozen to a few hundred bytes,
// lists of genres and tags, ratings with votes, a badge, an award and relations.
std::vector<std::uint8_t> typical_novel(int n) {
  bson_t b;
  bson_init(&b);
  append_oid(&b, "_id", n);
  std::string title = "The Chronicles of the Wandering Sword, Volume " + std::to_string(n);
  bson_append_utf8(&b, "title", -1, title.c_str(), -1);
  bson_append_utf8(&b, "type", -1, n % 5 == 0 ? "manga" : "novel", -1);
  bson_append_utf8(&b, "alt", -1, "Wandering Sword", -1);
  bson_append_utf8(&b, "coverUrl", -1,
                   "https://images.example.org/covers/wandering-sword-large.webp", -1);
  bson_append_bool(&b, "blurCover", -1, false);
  std::string description;
  for (int i = 0; i < 6; ++i) {
    description += "A young swordsman leaves his village to find the masters of the old schools. ";
  }
  // Adds two-byte and three-byte sequences, so that the UTF-8 check meets more than ASCII.
  description += "Caf\xc3\xa9, \xe6\x97\xa5\xe6\x9c\xac, \xd0\xbc\xd0\xb8\xd1\x80.";
  bson_append_utf8(&b, "description", -1, description.c_str(), -1);
  bson_append_utf8(&b, "author", -1, "Lin Qingyu", -1);
  bson_append_utf8(&b, "artist", -1, "Studio Hanfeng", -1);
  // Odd documents hold the status as a number and even ones as text, so the reader has to accept
  // both BSON types for the whole set to read.
  if (n % 2) {
    bson_append_int32(&b, "status", -1, 1);
  } else {
    bson_append_utf8(&b, "status", -1, "Ongoing", -1);
  }
  bson_append_utf8(&b, "releaseYear", -1, "2019", -1);
  bson_append_utf8(&b, "ageRating", -1, "13+", -1);
  append_strings(&b, "alternativeTitles", {"Sword of the Wanderer", "Wandering Blade"});
  append_strings(&b, "genres", {"Action", "Adventure", "Fantasy", "Martial Arts", "Drama"});
  append_strings(&b, "tags",
                 {"swordplay", "cultivation", "journey", "mentor", "revenge", "sects", "tournament",
                  "friendship"});
  bson_append_int64(&b, "views", -1, 100000 + n);
  bson_append_int32(&b, "chapters", -1, 120);
  bson_append_double(&b, "rating", -1, 4.35);
  // Nested parts are closed innermost first: each vote, then the votes array, then ratings. Until
  // then the parent must not be appended to directly.
  bson_t ratings, votes;
  bson_append_document_begin(&b, "ratings", -1, &ratings);
  bson_append_double(&ratings, "average", -1, 4.35);
  bson_append_int32(&ratings, "count", -1, 5);
  bson_append_array_begin(&ratings, "votes", -1, &votes);
  for (int i = 0; i < 5; ++i) {
    bson_t vote;
    std::string k = std::to_string(i);
    bson_append_document_begin(&votes, k.c_str(), -1, &vote);
    // With i below 5, steps of 7 keep the user ids of different novels apart: novel 1 has 7 to 11,
    // novel 2 has 14 to 18.
    append_oid(&vote, "userId", n * 7 + i);
    // Cycles through 3, 4, 5, 3, 4.
    bson_append_int32(&vote, "rating", -1, 3 + i % 3);
    bson_append_date_time(&vote, "createdAt", -1, 1700000000000 + i);
    bson_append_document_end(&votes, &vote);
  }
  bson_append_array_end(&ratings, &votes);
  bson_append_document_end(&b, &ratings);
  bson_t badges, badge, awards, award, relations, relation;
  bson_append_array_begin(&b, "badges", -1, &badges);
  bson_append_document_begin(&badges, "0", -1, &badge);
  bson_append_utf8(&badge, "type", -1, "trending", -1);
  bson_append_date_time(&badge, "awardedAt", -1, 1690000000000);
  bson_append_document_end(&badges, &badge);
  bson_append_array_end(&b, &badges);
  bson_append_array_begin(&b, "awards", -1, &awards);
  bson_append_document_begin(&awards, "0", -1, &award);
  bson_append_int32(&award, "year", -1, 2023);
  bson_append_utf8(&award, "category", -1, "best-fantasy", -1);
  bson_append_utf8(&award, "categoryName", -1, "Best Fantasy", -1);
  bson_append_null(&award, "icon", -1);
  bson_append_document_end(&awards, &award);
  bson_append_array_end(&b, &awards);
  bson_append_bool(&b, "isPollWinner", -1, false);
  bson_append_bool(&b, "isStaffPick", -1, n % 3 == 0);
  bson_append_array_begin(&b, "relations", -1, &relations);
  for (int i = 0; i < 2; ++i) {
    std::string k = std::to_string(i);
    bson_append_document_begin(&relations, k.c_str(), -1, &relation);
    // Points at the next two novels: document 10 relates to 11 and 12. The last documents name ids
    // past the end of the set.
    append_oid(&relation, "novelId", n + 1 + i);
    bson_append_utf8(&relation, "relationType", -1, i ? "sequel" : "prequel", -1);
    bson_append_date_time(&relation, "addedAt", -1, 1680000000000);
    bson_append_document_end(&relations, &relation);
  }
  bson_append_array_end(&b, &relations);
  bson_append_date_time(&b, "createdAt", -1, 1600000000000);
  bson_append_date_time(&b, "updatedAt", -1, 1700000000000);
  const std::uint8_t* p = bson_get_data(&b);
  // The bytes belong to b, so they are copied out before bson_destroy releases them.
  std::vector<std::uint8_t> out(p, p + b.len);
  bson_destroy(&b);
  return out;
}

// Built once, on the first call, and kept for the whole run, so that every benchmark walks the
// same bytes.
const std::vector<std::vector<std::uint8_t>>& documents() {
  static const auto docs = [] {
    std::vector<std::vector<std::uint8_t>> d;
    d.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) d.push_back(typical_novel(i));
    return d;
  }();
  return docs;
}

// Uses &= and not a short-circuiting test, so a refused document does not end the walk early and
// the work stays the same.
bool validate_all() {
  bool ok = true;
  for (const auto& d : documents()) {
    bson_t b;
    // Only borrows the vector's bytes: nothing is copied, and there is nothing to destroy
    // afterwards.
    bson_init_static(&b, d.data(), d.size());
    bson_error_t error;
    ok &= bson_validate_with_error(
        &b, bson_validate_flags_t(BSON_VALIDATE_UTF8 | BSON_VALIDATE_UTF8_ALLOW_NULL), &error);
  }
  return ok;
}

// Returns how many documents deserialized, each success adding 1. Every result is destroyed within
// its turn, so the measured time includes freeing the novels.
std::size_t read_all() {
  std::size_t read = 0;
  for (const auto& d : documents()) {
    auto novel = models::Novel::deserialize(std::span<const std::uint8_t>(d));
    read += novel.has_value();
    benchmark::DoNotOptimize(novel);
  }
  return read;
}

void BM_ValidateWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(validate_all());
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_ReadNovels(benchmark::State& state) {
  // Runs before timing starts, so the documents are already built when the loop begins. A single
  // failure gives 9999 and skips the benchmark, as a failed read could cost less than a full one.
  if (read_all() != kDocuments) state.SkipWithError("a typical novel did not read");
  for (auto _ : state) benchmark::DoNotOptimize(read_all());
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

// Both walks in each iteration, so the ratio compares like with like on the same machine
// state; "ratio" is the cost of reading the novels over the cost of the validating walk.
void BM_ReadOverValidate(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  // The braces start both sums at zero; a duration is otherwise left uninitialized.
  clock::duration validate{}, read{};
  for (auto _ : state) {
    auto t0 = clock::now();
    benchmark::DoNotOptimize(validate_all());
    // Ends the first interval and starts the second, so no time falls between them.
    auto t1 = clock::now();
    benchmark::DoNotOptimize(read_all());
    auto t2 = clock::now();
    validate += t1 - t0;
    read += t2 - t1;
  }
  // Documents handled by each walk in total: 10 iterations make 100,000, so 50 ms of validating is
  // 500 ns per document.
  double per = double(state.iterations()) * kDocuments;
  state.counters["validate_ns_per_doc"] =
      std::chrono::duration<double, std::nano>(validate).count() / per;
  state.counters["read_ns_per_doc"] = std::chrono::duration<double, std::nano>(read).count() / per;
  // Both counts are ticks of the same clock, so the unit cancels out; the casts avoid integer
  // division.
  state.counters["ratio"] = double(read.count()) / double(validate.count());
}

// One iteration covers the whole set, hence milliseconds.
BENCHMARK(BM_ValidateWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNovels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOverValidate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
