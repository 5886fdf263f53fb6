#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChartLikeImage.h"
#include "png/PngWriter.h"

namespace {

using namespace orvake;
using namespace orvake::testing;

// A chart saved as the chart saver's worker does: compressed first, so a
// compressor error leaves no file behind at all, then written into place.
void SaveChart(const std::string& name, const PixelView& image, const Clock& clock) {
  WritePngFile(name, EncodePng(image, clock.UtcNow()));
}

// Argument: percentage of spectrogram pixels above the darkest level (30 is
// the noisy chart of the tests, 5 a quiet night).
void BM_EncodePng(benchmark::State& state) {
  const auto chart = MakeChartLikeImage(static_cast<int>(state.range(0)));
  const ManualClock clock;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto png = EncodePng(ViewOf(chart), clock.UtcNow());
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->Arg(30)->Arg(5)->Unit(benchmark::kMillisecond);

// The whole save: encode, write, fsync, rename over the previous file.
void BM_SaveChart(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvake-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot make a folder");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::string name = (dir / "STN0102030405.png").string();
  const auto chart = MakeChartLikeImage();
  const ManualClock clock;
  for (auto _ : state) {
    SaveChart(name, ViewOf(chart), clock);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveChart)->Unit(benchmark::kMillisecond);

}  // namespace
