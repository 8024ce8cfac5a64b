// open_file and get_archive_page of the last page on a 1,000-page CBZ of about 200 MB, each
// against decoding the whole archive in the same run. The archive is generated into a
// temporary folder at start.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "backend/commands/local_documents.hpp"
#include "backend/docs/test_archives.hpp"
#include "backend/docs/zip_archive.hpp"

namespace {

constexpr int kPages = 1000;
constexpr std::size_t kPageBytes = 200 << 10;

struct Fixture {
  docs::testing::TempDir dir;
  std::string path;
  std::uint64_t bytes = 0;

  Fixture() {
    path = (dir / "comic.cbz").string();
    std::vector<docs::testing::ZipItem> pages;
    // A fixed seed gives the same archive on every run. It must not be zero, since the shifts and
    // xors below would then yield only zeros. It lives outside the loop, so each page continues
    // the sequence and gets different bytes.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kPages; ++i) {
      // Image-like: a short header, then bytes a compressor cannot shrink.
      std::string data = "\xFF\xD8\xFF\xE0 page " + std::to_string(i);
      data.reserve(kPageBytes);
      while (data.size() < kPageBytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data.push_back(static_cast<char>(state >> 24));
      }
      char name[32];
      // Zero padding makes text order equal page order: page 999 is "pages/0999.jpg" and sorts
      // last.
      std::snprintf(name, sizeof name, "pages/%04d.jpg", i);
      pages.push_back({name, std::move(data), docs::testing::kDeflate});
    }
    const std::string zip = docs::testing::build_zip(pages);
    bytes = zip.size();
    docs::testing::write_file(path, zip);
  }
};

// Built on the first call and shared by all benchmarks afterwards; main makes that first call, so
// no benchmark's timing includes writing the archive.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DecodeWholeArchive(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    auto zip = docs::ZipArchive::open(std::move(*docs::File::open_read(path)));
    std::uint64_t total = 0;
    // Summing the sizes gives the reads a result that DoNotOptimize can keep alive.
    for (std::size_t i = 0; i < zip->entries().size(); ++i) total += zip->read(i)->size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["archive_MB"] = static_cast<double>(fixture().bytes) / 1e6;
}

void BM_OpenFile(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    auto meta = commands::open_file(path);
    if (!meta || meta->page_count != kPages) state.SkipWithError("open_file failed");
    benchmark::DoNotOptimize(meta);
  }
}

void BM_GetArchivePageLast(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    // Page indexes start at 0, so the last of 1,000 pages is 999.
    auto page = commands::get_archive_page(path, kPages - 1);
    if (!page) state.SkipWithError("get_archive_page failed");
    benchmark::DoNotOptimize(page);
  }
}

// All three share one unit because the reporter stores times in each run's own unit, and main
// divides them directly.
BENCHMARK(BM_DecodeWholeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetArchivePageLast)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows (mean, median and so on) and failed runs are left out. With repetitions,
      // each run overwrites the one before, so the last one counts.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto whole = reporter.times.find("BM_DecodeWholeArchive");
  // The baseline is missing when a filter excluded it or it failed; no ratio is printed then.
  if (whole != reporter.times.end() && whole->second > 0) {
    for (const char* name : {"BM_OpenFile", "BM_GetArchivePageLast"}) {
      if (auto it = reporter.times.find(name); it != reporter.times.end()) {
        // For example, 5 ms against 400 ms for the whole archive prints 1.25%.
        std::printf("%s: %.2f%% of decoding the whole archive (target: at most 10%%)\n", name,
                    100.0 * it->second / whole->second);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
