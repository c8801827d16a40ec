// The walk's cost per character, on texts of 1 to 1,000,000 characters:
//   chain    switches back to back ("/L-r/L-r..."): every character is read
//   junk     random code units: the walk ends at the first pair
//   padded   spaces around one switch: the trim reads them all
// The literal reading (the tests' oracle) runs beside it up to 32,767 characters, to show
// what reading the token whole at every step would cost.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "walk/literal_walk.h"
#include "switch_walk.h"

namespace {

// Counts the set calls and nothing else, so that the walk is what is measured.
class CountingPlatform final : public tovik::MouseButtonPlatform {
 public:
  explicit CountingPlatform(std::u16string_view text) : text_(text) {}
  std::int32_t SwapState() override { return 0; }
  void SetSwapState(std::int32_t) override { ++sets; }
  std::u16string_view ArgumentText() override { return text_; }
  long sets = 0;

 private:
  std::u16string_view text_;
};

std::u16string MakeText(const std::string& kind, std::size_t length) {
  std::u16string text;
  if (kind == "chain") {
    while (text.size() < length) text += u"/L-r";
  } else if (kind == "junk") {
    std::mt19937 random(1);
    while (text.size() < length) text += static_cast<char16_t>(random());
  } else {  // padded
    text = std::u16string(length / 2, u' ') + u"/R" + std::u16string(length / 2, u' ');
  }
  text.resize(length);
  return text;
}

template <void (*Walk)(tovik::MouseButtonPlatform&)>
void BenchmarkWalk(benchmark::State& state, const std::string& kind) {
  const std::u16string text = MakeText(kind, static_cast<std::size_t>(state.range(0)));
  long sets = 0;
  for (auto _ : state) {
    CountingPlatform platform(text);
    Walk(platform);
    sets = platform.sets;
    benchmark::DoNotOptimize(sets);
  }
  state.counters["per_char"] = benchmark::Counter(
      static_cast<double>(text.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["sets"] = static_cast<double>(sets);
}

const int kRegistered = [] {
  for (const char* kind : {"chain", "junk", "padded"}) {
    benchmark::RegisterBenchmark((std::string("Walk/") + kind).c_str(),
                                 BenchmarkWalk<tovik::RunSwitcher>, std::string(kind))
        ->Arg(1)->Arg(1024)->Arg(32767)->Arg(1000000);
    benchmark::RegisterBenchmark((std::string("LiteralWalk/") + kind).c_str(),
                                 BenchmarkWalk<tovik::RunLiteralWalk>, std::string(kind))
        ->Arg(1)->Arg(1024)->Arg(32767)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
