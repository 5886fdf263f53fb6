// Analyses COUNT blocks of quiet receiver noise on one road, for callgrind to
// count the instructions:
//   bench_block_cost certified COUNT   the live road's fast transform and its
//                                      certification (every block is kept)
//   bench_block_cost exact COUNT       the exact transform (AnalyseBlock)
// Two runs with different counts give the instructions per block as their
// difference over the difference of the counts, without the start-up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "analysis/CertifiedAnalysis.h"
#include "fourier/TFastFourier.h"
#include "spectrum/BlockSpectrum.h"
#include "spectrum/EchoLevel.h"

int main(int argc, char** argv) {
  using namespace orvake;
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_block_cost certified|exact COUNT\n");
    return 2;
  }
  const std::string_view road = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  constexpr int kGain = 15;
  // Receiver noise of two steps' spread around the zero line, the same on
  // every run.
  std::mt19937_64 gen(1);
  std::normal_distribution<double> noise(128.0, 2.0);
  std::vector<std::uint8_t> block(kBlockSamples);
  for (auto& s : block)
    s = static_cast<std::uint8_t>(std::lround(noise(gen)));

  BlockSpectrum out;
  long kept = 0;
  if (road == "certified") {
    for (long i = 0; i < count; ++i)
      kept += AnalyseCertifiedBlock(block, kGain, kEchoThresholdDb, out) ? 1 : 0;
  } else {
    TFastFourier fft;
    fft.SetSpectrumSize(kBlockSamples);
    for (long i = 0; i < count; ++i)
      AnalyseBlock(block, kGain, fft, out);
    kept = count;
  }
  std::printf("%s: %ld of %ld blocks kept\n", argv[1], kept, count);
  return kept == count ? 0 : 1;
}
