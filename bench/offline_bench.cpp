// Saving the offline library against writing the same bytes raw (with the same fsync and
// rename): the ratio is what the JSON writing and the store's own work cost on top of the disk.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/files/test_support.hpp"
#include "backend/offline/file_writer.hpp"
#include "backend/offline/offline_storage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// `chapters` chapters (2,000 by default) of about 10 kB of mixed Latin and Cyrillic prose with
// line breaks and quotes, spread over novels of 100 chapters: about 21 MB on disk per 2,000.
offline::OfflineStorage library_of_2000_chapters(int chapters = 2000) {
  std::string paragraph;
  while (paragraph.size() < 10000) {
    paragraph += "Глава начинается тихо. The \"night\" was long,\nand the road\twound on. ";
  }
  offline::OfflineStorage store;
  for (int n = 0; n < chapters / 100; ++n) {
    offline::OfflineNovel novel;
    novel.id = "65f0c0ffee0000000000" + std::to_string(1000 + n);
    novel.title = "Novel " + std::to_string(n);
    novel.author = "Author";
    novel.cover_image = "https://example.invalid/cover/" + std::to_string(n) + ".jpg";
    novel.page_count = 100;
    novel.format = "novel";
    novel.description = "A description.";
    novel.tags = {"fantasy", "adventure"};
    store.add_novel(novel);
    for (int c = 0; c < 100; ++c) {
      (void)store.add_chapter(
          novel.id, offline::OfflineChapter{"65f0c0ffee00000000" + std::to_string(100000 + c), c,
                                            "Chapter " + std::to_string(c), paragraph, false});
    }
  }
  return store;
}

void raw_replace(const std::filesystem::path& path, const std::string& bytes) {
  const std::string temp = path.string() + ".raw";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

// One run times both, alternately, so the ratio compares like with like on a busy machine.
void BM_SaveAgainstRawWrite(benchmark::State& state) {
  const files::testing::ScratchDir folder{"mirevel-offline-bench"};
  const auto path = folder / "offline_storage.json";
  const offline::OfflineStorage store = library_of_2000_chapters();
  const std::string bytes = store.to_pretty_text().value();

  double save_s = 0;
  double raw_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!store.save(path)) state.SkipWithError("save failed");
    auto t1 = Clock::now();
    raw_replace(path, bytes);
    auto t2 = Clock::now();
    save_s += std::chrono::duration<double>(t1 - t0).count();
    raw_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["save_ms"] = save_s / n * 1e3;
  state.counters["raw_ms"] = raw_s / n * 1e3;
  state.counters["ratio"] = save_s / raw_s;
}
BENCHMARK(BM_SaveAgainstRawWrite)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Loading the store against Python's json.load of the same file, timed inside Python so that
// the interpreter's start is left out; both read the file from the page cache. The argument is
// the number of chapters: 2,000 make about 21 MB, 20,000 about 213 MB.
void BM_LoadAgainstPythonJson(benchmark::State& state) {
  const files::testing::ScratchDir folder{"mirevel-offline-load-bench"};
  const auto path = folder / "offline_storage.json";
  {
    const offline::OfflineStorage store =
        library_of_2000_chapters(static_cast<int>(state.range(0)));
    if (!store.save(path)) state.SkipWithError("save failed");
  }
  const auto timing = folder / "python_s";
  const std::string python =
      "python3 -c 'import json,sys,time\nt=time.perf_counter()\njson.load(open(sys.argv[1]))\n"
      "print(time.perf_counter()-t)' " +
      path.string() + " > " + timing.string();

  double load_s = 0;
  double python_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto t1 = t0;
    {
      auto loaded = offline::OfflineStorage::load(path);
      t1 = Clock::now();
      if (!loaded) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(loaded);
    }
    if (std::system(python.c_str()) != 0) state.SkipWithError("python3 failed");
    std::ifstream in(timing);
    double seconds = 0;
    in >> seconds;
    load_s += std::chrono::duration<double>(t1 - t0).count();
    python_s += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["load_ms"] = load_s / n * 1e3;
  state.counters["python_ms"] = python_s / n * 1e3;
  state.counters["ratio"] = load_s / python_s;
}
BENCHMARK(BM_LoadAgainstPythonJson)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The listing answered in pieces, as the window's main loop makes them one step at a time:
// the longest step is what one turn of the loop can spend on it (a frame is 16.7 ms), against
// the whole text written at once. The argument is the number of chapters.
void BM_ListingPieces(benchmark::State& state) {
  const offline::OfflineStorage store = library_of_2000_chapters(static_cast<int>(state.range(0)));
  double longest_us = 0;
  double pieces_s = 0;
  double whole_s = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto pieces = offline::compact_novels_pieces(store.snapshot());
    std::string piece;
    for (bool more = true; more;) {
      piece.clear();
      const auto step = Clock::now();
      more = pieces->next(piece);
      longest_us = std::max(longest_us,
                            std::chrono::duration<double, std::micro>(Clock::now() - step).count());
      bytes += piece.size();
    }
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(offline::write_compact(store.snapshot()));
    auto t2 = Clock::now();
    pieces_s += std::chrono::duration<double>(t1 - t0).count();
    whole_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / n / 1e6;
  state.counters["longest_step_us"] = longest_us;
  state.counters["pieces_ms"] = pieces_s / n * 1e3;
  state.counters["whole_ms"] = whole_s / n * 1e3;
}
BENCHMARK(BM_ListingPieces)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
