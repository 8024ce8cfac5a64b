// A command's arguments as the registry reads them: parse, then collapse repeated keys. The
// time per key must stay flat as the number of distinct keys grows (it once grew with it).
// Beside it, finding a command by its name, against reading the arguments of a typical call:
// the name lookup is a plain walk of the list, which must stay a small part of a call.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "backend/lib/registry.hpp"
#include "common/commands.hpp"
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

// Every name of the list once, and as many names that are no command, per iteration.
void BM_FindEveryCommandAndAMiss(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto* command : common::kCommands) {
    names.emplace_back(command->name);
    names.push_back(std::string(command->name) + "_");
  }
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(lib::find_command(name));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_FindEveryCommandAndAMiss);

// The arguments of a typical call (a chapter's content), read as the registry reads them.
void BM_ReadTypicalArguments(benchmark::State& state) {
  const std::string body =
      R"({"mongoUri":"","chapterId":"65f1a2b3c4d5e6f708192a3b","isManga":false})";
  for (auto _ : state) {
    auto value = common::json::parse(body);
    if (!value) state.SkipWithError("parse failed");
    value->collapse_duplicates();
    benchmark::DoNotOptimize(value->find("chapterId"));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadTypicalArguments);

}  // namespace

BENCHMARK_MAIN();
