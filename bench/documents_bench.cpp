// Local documents at scale, each against decoding the whole archive in the same run:
// - a CBZ of 1,000 pages of 200 KiB (about 200 MB): open_file and get_archive_page of the last
//   page;
// - a CBZ of 10,000 pages of 64 KiB (about 655 MB): the same, and the last page against
//   `unzip -p` of that entry;
// - an EPUB of 100 chapters with 1,000 images of 60 KiB (about 62 MB): open_file (which reads
//   the cover) and read_epub_chapter of the last chapter.
// The archives are written into a temporary folder before the first benchmark runs. Pages
// and images are bytes a compressor cannot shrink, as in real comics; those of the two larger
// fixtures are written in deflate's stored blocks, as zlib writes such data at any level, so
// that building them stays quick.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/commands/local_documents.hpp"
#include "backend/documents/test_archives.hpp"
#include "backend/documents/zip_archive.hpp"
#include "backend/files/test_support.hpp"

extern char** environ;

namespace {

using documents::testing::ZipItem;

files::testing::ScratchDir& temp_dir() {
  static files::testing::ScratchDir dir;
  return dir;
}

// Image-like: a short header, then bytes a compressor cannot shrink.
std::string page_bytes(std::size_t size, int index, std::uint64_t& state) {
  std::string data = "\xFF\xD8\xFF\xE0 page " + std::to_string(index);
  data.reserve(size);
  while (data.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    data.push_back(static_cast<char>(state >> 24));
  }
  return data;
}

struct Comic {
  std::string path;
  int pages = 0;
  std::string last_name;  // the entry that get_archive_page of the last page answers
  std::uint64_t bytes = 0;
};

// Streams the archive to disk, so that the largest one is never held in memory.
Comic write_comic(const std::string& file, int pages, std::size_t page_size, int level) {
  Comic comic;
  comic.path = (temp_dir() / file).string();
  comic.pages = pages;
  std::ofstream out(comic.path, std::ios::binary | std::ios::trunc);
  documents::testing::ZipWriter writer([&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    comic.bytes += bytes.size();
  });
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < pages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, pages > 1000 ? "pages/%05d.jpg" : "pages/%04d.jpg", i);
    ZipItem page{name, page_bytes(page_size, i, state), documents::testing::kDeflate};
    page.level = level;
    writer.add(page);
    comic.last_name = name;
  }
  writer.finish();
  out.close();
  if (!out) std::abort();
  return comic;
}

const Comic& large_pages() {
  static const Comic comic = write_comic("comic.cbz", 1000, 200 << 10, 6);
  return comic;
}

const Comic& small_pages() {
  static const Comic comic = write_comic("small-pages.cbz", 10000, 64 << 10, 0);
  return comic;
}

struct Book {
  std::string path;
  std::size_t chapters = 0;
  std::uint64_t bytes = 0;
};

// 100 chapters, each showing 10 of the 1,000 images; the first image is the cover.
const Book& small_image_book() {
  static const Book book = [] {
    constexpr int kChapters = 100;
    constexpr int kImagesPerChapter = 10;
    documents::testing::EpubLayout layout;
    layout.metadata = {"<dc:title>Picture book</dc:title>", "<dc:creator>Bench</dc:creator>",
                       "<meta name=\"cover\" content=\"img0\"/>"};
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int c = 0; c < kChapters; ++c) {
      std::string body = "<h1>Chapter " + std::to_string(c + 1) + "</h1>";
      for (int i = 0; i < kImagesPerChapter; ++i) {
        const int n = c * kImagesPerChapter + i;
        const std::string id = "img" + std::to_string(n);
        const std::string href = "images/" + std::to_string(n) + ".jpg";
        layout.manifest.push_back({id, href, "image/jpeg", n == 0 ? "cover-image" : ""});
        ZipItem image{href, page_bytes(60 << 10, n, state), documents::testing::kDeflate};
        image.level = 0;
        layout.files.push_back(std::move(image));
        body += "<p>Text before the picture.</p><img src=\"../" + href + "\" alt=\"\"/>";
      }
      const std::string id = "ch" + std::to_string(c);
      const std::string href = "text/" + id + ".xhtml";
      layout.manifest.push_back({id, href, "application/xhtml+xml", ""});
      layout.spine.push_back(id);
      layout.files.push_back({href, documents::testing::xhtml(body), documents::testing::kDeflate});
    }
    Book b;
    b.path = (temp_dir() / "pictures.epub").string();
    b.chapters = kChapters;
    const std::string zip = documents::testing::build_epub(layout);
    b.bytes = zip.size();
    documents::testing::write_file(b.path, zip);
    return b;
  }();
  return book;
}

void decode_whole(benchmark::State& state, const std::string& path, std::uint64_t bytes) {
  for (auto _ : state) {
    auto zip = documents::ZipArchive::open(std::move(*documents::File::open_read(path)));
    if (!zip) {
      state.SkipWithError(zip.error().text.c_str());
      return;
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < zip->entries().size(); ++i) total += zip->read(i)->size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["archive_MB"] = static_cast<double>(bytes) / 1e6;
}

void open_comic(benchmark::State& state, const Comic& comic) {
  for (auto _ : state) {
    auto meta = commands::open_file(comic.path);
    if (!meta || meta->page_count != static_cast<std::uint64_t>(comic.pages)) {
      state.SkipWithError("open_file failed");
      return;
    }
    benchmark::DoNotOptimize(meta);
  }
}

void last_page(benchmark::State& state, const Comic& comic) {
  for (auto _ : state) {
    auto page = commands::get_archive_page(comic.path, comic.pages - 1);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(page);
  }
}

void BM_DecodeWholeArchive(benchmark::State& state) {
  decode_whole(state, large_pages().path, large_pages().bytes);
}
void BM_OpenFile(benchmark::State& state) {
  open_comic(state, large_pages());
}
void BM_GetArchivePageLast(benchmark::State& state) {
  last_page(state, large_pages());
}

void BM_SmallPages_DecodeWholeArchive(benchmark::State& state) {
  decode_whole(state, small_pages().path, small_pages().bytes);
}
void BM_SmallPages_OpenFile(benchmark::State& state) {
  open_comic(state, small_pages());
}
void BM_SmallPages_GetArchivePageLast(benchmark::State& state) {
  last_page(state, small_pages());
}

// `unzip -p archive entry >/dev/null`, the whole process: what reading one page costs a tool
// made for it.
void BM_SmallPages_UnzipLastPage(benchmark::State& state) {
  const Comic& comic = small_pages();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "unzip", flag = "-p";
  char* argv[] = {program.data(), flag.data(), const_cast<char*>(comic.path.c_str()),
                  const_cast<char*>(comic.last_name.c_str()), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("unzip -p failed (is unzip installed?)");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_Epub_DecodeWholeArchive(benchmark::State& state) {
  decode_whole(state, small_image_book().path, small_image_book().bytes);
}
void BM_Epub_OpenFile(benchmark::State& state) {
  for (auto _ : state) {
    auto meta = commands::open_file(small_image_book().path);
    if (!meta || !meta->cover_image) {
      state.SkipWithError("open_file failed");
      return;
    }
    benchmark::DoNotOptimize(meta);
  }
}
void BM_Epub_ReadChapterLast(benchmark::State& state) {
  const Book& book = small_image_book();
  for (auto _ : state) {
    auto chapter = commands::read_epub_chapter(book.path, book.chapters - 1);
    if (!chapter) {
      state.SkipWithError(chapter.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(chapter);
  }
}

BENCHMARK(BM_DecodeWholeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetArchivePageLast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPages_DecodeWholeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPages_OpenFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPages_GetArchivePageLast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPages_UnzipLastPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Epub_DecodeWholeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Epub_OpenFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Epub_ReadChapterLast)->Unit(benchmark::kMillisecond);

// Keeps each repetition's time per iteration, so that the ratios can be printed at the end:
// one per repetition (paired by their number; run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true so that the pairs ran side by side), as
// min/median/max.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.run_name.function_name][run.repetition_index] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::int64_t, double>> times;
};

struct Ratio {
  const char* name;
  const char* against;
  const char* target;
};

constexpr Ratio kRatios[] = {
    {"BM_OpenFile", "BM_DecodeWholeArchive", "at most 0.10"},
    {"BM_GetArchivePageLast", "BM_DecodeWholeArchive", "at most 0.10"},
    {"BM_SmallPages_OpenFile", "BM_SmallPages_DecodeWholeArchive", "at most 0.10"},
    {"BM_SmallPages_GetArchivePageLast", "BM_SmallPages_DecodeWholeArchive", "at most 0.10"},
    {"BM_SmallPages_GetArchivePageLast", "BM_SmallPages_UnzipLastPage", "at most 3"},
    {"BM_Epub_OpenFile", "BM_Epub_DecodeWholeArchive", "at most 0.10"},
    {"BM_Epub_ReadChapterLast", "BM_Epub_DecodeWholeArchive", "at most 0.10"},
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  large_pages();
  small_pages();
  small_image_book();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Ratio& r : kRatios) {
    const auto a = reporter.times.find(r.name);
    const auto b = reporter.times.find(r.against);
    if (a == reporter.times.end() || b == reporter.times.end()) continue;
    std::vector<double> ratios;
    for (const auto& [repetition, time] : a->second) {
      const auto other = b->second.find(repetition);
      if (other != b->second.end() && other->second > 0) ratios.push_back(time / other->second);
    }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("%s / %s: min %.4f, median %.4f, max %.4f over %zu (target: %s)\n", r.name,
                r.against, ratios.front(), median, ratios.back(), n, r.target);
  }
  benchmark::Shutdown();
  return 0;
}
