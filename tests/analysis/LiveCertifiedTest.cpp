// The live road's per-block certification: whenever it keeps the fast powers,
// every decision the road makes from a power (its colour, its whole band
// level, whether an echo is possible) is the exact transform's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/CertifiedAnalysis.h"
#include "spectrum/BlockSpectrum.h"
#include "chart/ColourScale.h"
#include "spectrum/EchoLevel.h"
#include "fourier/TFastFourier.h"

namespace orvake {
namespace {

using Block = std::vector<std::uint8_t>;

// Noise of the given spread around the zero line plus a tone of the given
// amplitude at `hz`.
Block MakeBlock(std::uint64_t seed, double spread, double amplitude, double hz) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(128.0, spread);
  Block b(kBlockSamples);
  for (int i = 0; i < kBlockSamples; ++i) {
    const double s = (spread > 0 ? noise(gen) : 128.0) +
                     amplitude * std::sin(2 * 3.141592653589793 * hz * i / kSampleRateHz);
    b[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(std::lround(s), 0L, 255L));
  }
  return b;
}

struct Decisions {
  std::vector<int> colour;
  std::vector<std::int32_t> whole;  // WholeLevel(BandLevel(p)) per bin
};

Decisions Decide(const BlockSpectrum& s) {
  Decisions d;
  for (double p : s.powers) {
    d.colour.push_back(LevelToColourIndex(p));
    d.whole.push_back(WholeLevel(BandLevel(p)));
  }
  return d;
}

BlockSpectrum Exact(const Block& b, int gain) {
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  BlockSpectrum out;
  AnalyseBlock(b, gain, fft, out);
  return out;
}

// Checks one block; returns whether the fast powers were kept.
bool CheckBlock(const Block& b, int gain) {
  BlockSpectrum fast;
  const bool kept = AnalyseCertifiedBlock(b, gain, fast);
  if (kept) {
    const BlockSpectrum exact = Exact(b, gain);
    const Decisions want = Decide(exact);
    const Decisions got = Decide(fast);
    EXPECT_EQ(fast.level, exact.level);
    EXPECT_EQ(got.colour, want.colour);
    EXPECT_EQ(got.whole, want.whole);
    for (std::int32_t w : want.whole) {
      EXPECT_LT(w, kEchoThresholdDb) << "an echo-level block kept its fast powers";
    }
  }
  return kept;
}

TEST(LiveCertified, KeepsFastPowersOnlyWhenEveryDecisionIsTheExactOne) {
  struct Case {
    const char* name;
    Block block;
    int gain;
    bool kept;
  };
  const Case cases[] = {
      // Silence: all powers exactly 0 on both roads, and a zero bound.
      {"silence", Block(kBlockSamples, 128), 1, true},
      // Receiver noise well below the threshold.
      {"quiet noise", MakeBlock(1, 2.0, 0.0, 0.0), 15, true},
      // A strong tone in the band: an echo second takes the exact transform.
      {"echo tone", MakeBlock(2, 2.0, 40.0, 900.0), 15, false},
      // A constant offset: the band's powers are 0 or rounding dust, and a
      // bound reaching down to 0 is not settled (0 gives 1 dB, dust far less).
      {"constant offset", Block(kBlockSamples, 129), 1, false},
      // A single step of one sample: tiny but clearly positive powers.
      {"one spike at gain 1",
       [] {
         Block b(kBlockSamples, 128);
         b[100] = 129;
         return b;
       }(),
       1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckBlock(c.block, c.gain), c.kept) << c.name;
  }
}

TEST(LiveCertified, RandomBlocksDecideAsTheExactTransform) {
  std::mt19937_64 gen(77);
  int kept = 0;
  constexpr int kBlocks = 300;
  for (int k = 0; k < kBlocks; ++k) {
    const double spread = std::uniform_real_distribution<double>(0.0, 8.0)(gen);
    const double amplitude =
        gen() % 3 == 0 ? std::uniform_real_distribution<double>(0, 60)(gen) : 0;
    const double hz = std::uniform_real_distribution<double>(560, 1200)(gen);
    const int gain = 1 + static_cast<int>(gen() % 40);
    kept += CheckBlock(MakeBlock(gen(), spread, amplitude, hz), gain) ? 1 : 0;
  }
  // Most quiet blocks keep their fast powers, or the live road gains nothing.
  EXPECT_GT(kept, kBlocks / 3);
}

}  // namespace
}  // namespace orvake
