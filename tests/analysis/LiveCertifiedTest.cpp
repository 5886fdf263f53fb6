// The live road's per-block certification: whenever it keeps the fast powers,
// every decision the road makes from a power (its colour, its whole band
// level, whether an echo is possible) is the exact transform's.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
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

// The rule as it reads in band levels: each bin's interval, computed with
// BandLevel at both ends. CertifyBlock compares powers with LevelSteps
// instead and must decide exactly as this does.
bool CertifyByLevels(const FastSpectrum& block, int thresholdDb) {
  for (std::size_t j = 0; j < static_cast<std::size_t>(kPeakBins); ++j) {
    const double lo = std::max(0.0, block.spectrum.powers[j] - block.bound[j]);
    const double hi = std::max(0.0, block.spectrum.powers[j] + block.bound[j]);
    if (LevelToColourIndex(lo) != LevelToColourIndex(hi))
      return false;
    if (hi == 0.0)
      continue;
    if (!(lo > 0.0))
      return false;
    const std::int32_t d = WholeLevel(BandLevel(hi));
    if (d >= thresholdDb || WholeLevel(BandLevel(lo)) != d)
      return false;
  }
  return true;
}

// Checks one block; returns whether the fast powers were kept.
bool CheckBlock(const Block& b, int gain) {
  BlockSpectrum fast;
  const bool kept = AnalyseCertifiedBlock(b, gain, kEchoThresholdDb, fast);
  FastAnalyser analyser;
  FastSpectrum spectrum;
  analyser.Analyse(b, gain, spectrum);
  EXPECT_EQ(kept, CertifyByLevels(spectrum, kEchoThresholdDb));
  if (kept) {
    EXPECT_EQ(fast.powers, spectrum.spectrum.powers);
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

// A block whose every bin holds `power` with `bound`.
FastSpectrum FlatBlock(double power, double bound) {
  FastSpectrum s;
  s.spectrum.powers.fill(power);
  s.bound.fill(bound);
  return s;
}

// A block silent but for one bin of `power` with bound 0: only that power's
// level decides.
FastSpectrum OneBin(double power) {
  FastSpectrum s = FlatBlock(0.0, 0.0);
  s.spectrum.powers[160] = power;
  return s;
}

// The lowest positive double whose whole band level reaches `level`, by
// halving the whole range of positive doubles (ordered as their bits).
double ReferenceStep(int level) {
  std::uint64_t below = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min());
  std::uint64_t at = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
  if (WholeLevel(BandLevel(std::bit_cast<double>(below))) >= level)
    return std::bit_cast<double>(below);
  while (at - below > 1) {
    const std::uint64_t mid = below + (at - below) / 2;
    (WholeLevel(BandLevel(std::bit_cast<double>(mid))) >= level ? at : below) = mid;
  }
  return std::bit_cast<double>(at);
}

// The steps against BandLevel itself, at and beside every step: for each
// whole level a finite power can have, the powers from two doubles below to
// two above where the level begins, alone and as intervals [p, q]
// straddling the start, decide as their levels do, for thresholds across
// the whole range.
TEST(LiveCertified, LevelStepsDecideAsBandLevelsAtEveryStep) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::int32_t lowest = WholeLevel(BandLevel(std::numeric_limits<double>::denorm_min()));
  const std::int32_t highest = WholeLevel(BandLevel(std::numeric_limits<double>::max()));
  struct Near {
    int level;
    std::vector<double> powers;
    std::vector<std::int32_t> whole;
  };
  std::vector<Near> steps;
  for (int k = lowest + 1; k <= highest; ++k) {
    Near n{k, {}, {}};
    const double start = ReferenceStep(k);
    for (double p = std::nextafter(std::nextafter(start, 0.0), 0.0);
         n.powers.size() < 5 && p < kInf; p = std::nextafter(p, kInf)) {
      if (p > 0.0) {
        n.powers.push_back(p);
        n.whole.push_back(WholeLevel(BandLevel(p)));
      }
    }
    steps.push_back(std::move(n));
  }
  for (int threshold :
       {kEchoThresholdDb, 1, 0, -1, -40, 25, -4000, 4000, lowest, highest, highest + 1}) {
    SCOPED_TRACE(threshold);
    const LevelSteps& made = LevelStepsFor(threshold);
    EXPECT_EQ(&made, &LevelStepsFor(threshold)) << "made once per threshold";
    const double t = made.ThresholdPower();
    EXPECT_EQ(t, threshold > highest ? kInf : ReferenceStep(threshold));
    for (const Near& n : steps) {
      for (std::size_t i = 0; i < n.powers.size(); ++i) {
        for (std::size_t j = i; j < n.powers.size(); ++j) {
          const bool want = n.whole[j] < threshold && n.whole[i] == n.whole[j];
          const bool got = n.powers[j] < t && made.SameWholeLevel(n.powers[i], n.powers[j]);
          EXPECT_EQ(got, want) << "[" << n.powers[i] << ", " << n.powers[j] << "] at level "
                               << n.level;
        }
        if (threshold == kEchoThresholdDb) {
          const FastSpectrum one = OneBin(n.powers[i]);
          EXPECT_EQ(CertifyBlock(one, made), CertifyByLevels(one, threshold)) << n.powers[i];
        }
      }
    }
  }
}

// Whole blocks of chosen powers and bounds, the edges included: zero, the
// smallest and largest doubles, infinity, NaN, and bounds that reach zero.
TEST(LiveCertified, CertifyBlockDecidesAsTheLevelsOnEdgeBlocks) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double t = LevelStepsFor(kEchoThresholdDb).ThresholdPower();
  const double powers[] = {0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           1e-300,
                           0.01,
                           0.5,
                           1.0,
                           std::nextafter(t, 0.0),
                           t,
                           std::nextafter(t, kInf),
                           1e6,
                           std::numeric_limits<double>::max(),
                           kInf,
                           std::numeric_limits<double>::quiet_NaN()};
  const double bounds[] = {0.0, 1e-12, 1e-3, 0.5, 2.0};
  for (double p : powers) {
    for (double e : bounds) {
      const FastSpectrum s = FlatBlock(p, e);
      EXPECT_EQ(CertifyBlock(s, LevelStepsFor(kEchoThresholdDb)),
                CertifyByLevels(s, kEchoThresholdDb))
          << p << " +- " << e;
    }
  }
}

}  // namespace
}  // namespace orvake
