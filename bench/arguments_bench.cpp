// A command's arguments as the registry reads them: parse, then collapse repeated keys. The
// time per key must stay flat as the number of distinct keys grows (it once grew with it).
#include <benchmark/benchmark.h>

#include <string>

#include "common/json_value.hpp"

namespace {

// `n` distinct keys, every tenth given twice.
std::string object_of(std::int64_t n) {
  std::string body = "{";
  for (std::int64_t i = 0; i < n; ++i) {
    body += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    if (i % 10 == 0) body += "\"key" + std::to_string(i) + "\":true,";
  }
  return body + "\"name\":\"abc\"}";
}

void BM_ParseAndCollapse(benchmark::State& state) {
  const std::string body = object_of(state.range(0));
  for (auto _ : state) {
    auto value = common::json::parse(body);
    if (!value) state.SkipWithError("parse failed");
    value->collapse_duplicates();
    benchmark::DoNotOptimize(value->find("name"));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseAndCollapse)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
