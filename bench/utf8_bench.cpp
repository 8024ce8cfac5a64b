// The UTF-8 check and a text answer's JSON string, each against the form it had before the one
// table of lead bytes, on ASCII, Cyrillic, mixed and Japanese prose of 100 bytes, 10 kB and 1 MB:
// - is_valid_utf8, on the table's walk, against the former check (eight bytes of ASCII at a
//   time, then one sequence at a time by comparisons), kept below as the baseline only;
// - a text answer's JSON string as the registry makes it (checked_json_string: the escapes
//   counted, then the checked escaper), against the former check and then the plain escaper.
// Both forms of a pair run alternately in each iteration; "ratio" is the new form's time over
// the former one's, below 1 where the new form is faster.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_text_writer.hpp"
#include "common/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The former check, as it was: the baseline of the first pair.
std::size_t former_sequence_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c == 0xE0) {
    n = 3;
    lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    n = 3;
  } else if (c == 0xED) {
    n = 3;
    hi = 0x9F;
  } else if (c == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    n = 4;
  } else if (c == 0xF4) {
    n = 4;
    hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t k = 1;
  for (; k < n && i + k < s.size(); ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (d < min || d > max) break;
  }
  return k == n ? n : 0;
}

bool former_is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    while (bytes.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i == bytes.size()) break;
    const std::size_t n = former_sequence_at(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// About `size` bytes of prose, a sentence repeated, with line breaks and quotes to escape; the
// last bytes are the sentence's ASCII, so that every text is UTF-8.
std::string prose(std::string_view sentence, std::int64_t size) {
  std::string text;
  while (text.size() + sentence.size() <= static_cast<std::size_t>(size)) text += sentence;
  for (std::size_t i = 0; text.size() < static_cast<std::size_t>(size); ++i) {
    text += (sentence[i] & 0x80) != 0 ? 'x' : sentence[i];
  }
  return text;
}

constexpr std::string_view kAscii =
    "The road wound on through the hills, and the \"night\" was long.\n";
constexpr std::string_view kCyrillic = "Дорога вилась между холмами, и «ночь» была долгой.\n";
// Latin, Cyrillic, dashes and ideographs (three bytes) and an emoji (four).
constexpr std::string_view kMixed = "The road — дорога — 山道 wound on 🌙, \"long\".\n";
// Three-byte sequences only, but for the line break.
constexpr std::string_view kJapanese = "山道は丘の間を曲がりくねり、夜は長かった。\n";

// How many times one timed half of an iteration handles the text: about 1 MB in all, so that
// a short text's time is not the clock's.
std::int64_t repeats(const std::string& text) {
  return std::max<std::int64_t>(1, (1 << 20) / static_cast<std::int64_t>(text.size()));
}

// Both forms in each iteration, one after the other, so that the ratio compares like with like
// on the same machine state: "ratio" is the new form's time over the former one's.
template <class New, class Former>
void alternate(benchmark::State& state, const std::string& text, New new_form, Former former_form) {
  const std::int64_t n = repeats(text);
  Clock::duration new_time{}, former_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (std::int64_t k = 0; k < n; ++k) new_form();
    const auto t1 = Clock::now();
    for (std::int64_t k = 0; k < n; ++k) former_form();
    const auto t2 = Clock::now();
    new_time += t1 - t0;
    former_time += t2 - t1;
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(n) *
                       static_cast<double>(text.size());
  state.counters["new_GBps"] = bytes / std::chrono::duration<double, std::nano>(new_time).count();
  state.counters["former_GBps"] =
      bytes / std::chrono::duration<double, std::nano>(former_time).count();
  state.counters["ratio"] =
      static_cast<double>(new_time.count()) / static_cast<double>(former_time.count());
}

void BM_IsValidUtf8(benchmark::State& state, std::string_view sentence) {
  const std::string text = prose(sentence, state.range(0));
  if (!common::is_valid_utf8(text) || !former_is_valid_utf8(text)) {
    state.SkipWithError("a check refused the text");
    return;
  }
  alternate(
      state, text, [&] { benchmark::DoNotOptimize(common::is_valid_utf8(text)); },
      [&] { benchmark::DoNotOptimize(former_is_valid_utf8(text)); });
}

// The former text answer: the former check, then the plain escaper, which sizes the string first.
std::string former_text_answer(const std::string& text) {
  std::string out;
  if (former_is_valid_utf8(text)) common::json::append_json_string(out, text);
  return out;
}

void BM_TextAnswer(benchmark::State& state, std::string_view sentence) {
  const std::string text = prose(sentence, state.range(0));
  const auto checked = common::json::checked_json_string(text);
  const std::string former = former_text_answer(text);
  if (!checked || *checked != former) {
    state.SkipWithError("the two forms wrote different strings");
    return;
  }
  if (checked->capacity() != checked->size()) {
    state.SkipWithError("the checked string is not of its exact size");
    return;
  }
  alternate(
      state, text, [&] { benchmark::DoNotOptimize(common::json::checked_json_string(text)); },
      [&] { benchmark::DoNotOptimize(former_text_answer(text)); });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, std::string_view> texts[] = {
      {"ascii", kAscii}, {"cyrillic", kCyrillic}, {"mixed", kMixed}, {"japanese", kJapanese}};
  for (const auto& [name, sentence] : texts) {
    benchmark::RegisterBenchmark((std::string("BM_IsValidUtf8/") + name).c_str(), BM_IsValidUtf8,
                                 sentence)
        ->Apply(sizes);
  }
  for (const auto& [name, sentence] : texts) {
    benchmark::RegisterBenchmark((std::string("BM_TextAnswer/") + name).c_str(), BM_TextAnswer,
                                 sentence)
        ->Apply(sizes);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
