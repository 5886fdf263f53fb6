// The certified fast analysis: its error bound holds, and whole replays with
// it give exactly what the exact transform gives, also on recordings built to
// sit on the road's decision edges, where the exact transform must step in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestRecording.h"
#include "spectrum/BlockSpectrum.h"
#include "fourier/TFastFourier.h"
#include "analysis/CertifiedAnalysis.h"
#include "replay/Replay.h"

namespace orvake::replay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Block = std::vector<std::uint8_t>;

// 8-periodic samples base + c[n % 8] whose true power at bin 512 (1024 Hz)
// is exactly gain^2 (a^2 + b^2) / 128 and whose other band bins are exactly
// 0: c0 - c4 = a, c2 - c6 = b, and the odd positions cancel (c1 = c5,
// c3 = c7). `variant` moves the base and the odd values, which changes the
// rounding of both transforms but not the true power.
Block CombBlock(int a, int b, int variant) {
  const int base = 100 + variant % 23;
  const int odd1 = variant % 7;
  const int odd3 = (variant / 7) % 5;
  const std::array<int, 8> c = {a, odd1, b, odd3, 0, odd1, 0, odd3};
  Block block(kBlockSamples);
  for (int n = 0; n < kBlockSamples; ++n)
    block[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(base + 20 + c[n % 8]);
  return block;
}

// One sample apart from a flat line: every bin has the same true power, so
// the band maximum is a tie of all its bins.
Block ImpulseBlock(int height, int at) {
  Block block(kBlockSamples, 128);
  block[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(128 + height);
  return block;
}

Block NoiseBlock(std::mt19937& rng, double sigma, double toneAmplitude, double hz) {
  std::normal_distribution<double> noise(0.0, sigma);
  std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
  const double ph = phase(rng);
  Block block(kBlockSamples);
  for (int n = 0; n < kBlockSamples; ++n) {
    const double v =
        128.0 + noise(rng) + toneAmplitude * std::sin(6.283185307179586 * hz * n / 8192 + ph);
    block[static_cast<std::size_t>(n)] =
        static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  return block;
}

// |fast - exact| <= bound for every bin, on random noise with and without
// tones at every gain the box allows, and on the edge blocks.
TEST(CertifiedAnalysis, FastPowersLieWithinTheirBoundOfTheExactOnes) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> gains(1, 100);
  std::uniform_real_distribution<double> sigma(0.3, 40.0);
  std::uniform_real_distribution<double> tone(0.0, 100.0);
  std::uniform_real_distribution<double> hz(500.0, 1300.0);
  std::vector<std::pair<Block, int>> cases;
  for (int i = 0; i < 1500; ++i)
    cases.emplace_back(NoiseBlock(rng, sigma(rng), i % 3 == 0 ? 0.0 : tone(rng), hz(rng)),
                       gains(rng));
  for (int v = 0; v < 40; ++v) {
    cases.emplace_back(CombBlock(8, 8, v), 10);
    cases.emplace_back(CombBlock(3, 2, v), 8);
    cases.emplace_back(ImpulseBlock(100 - v, v * 97), 100);
  }
  cases.emplace_back(Block(kBlockSamples, 128), 1);  // every sample exactly 0
  cases.emplace_back(Block(kBlockSamples, 255), 100);
  Block square(kBlockSamples);
  for (int n = 0; n < kBlockSamples; ++n)
    square[static_cast<std::size_t>(n)] = (n / 4) % 2 ? 255 : 0;
  cases.emplace_back(square, 100);

  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  FastAnalyser fast;
  BlockSpectrum exact;
  FastSpectrum got;
  double worst = 0.0;  // largest |fast - exact| / bound seen
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto& [block, gain] = cases[c];
    AnalyseBlock(block, gain, fft, exact);
    fast.Analyse(block, gain, got);
    ASSERT_EQ(got.spectrum.level, exact.level) << "case " << c;
    for (std::size_t j = 0; j < static_cast<std::size_t>(kPeakBins); ++j) {
      const double diff = std::abs(got.spectrum.powers[j] - exact.powers[j]);
      ASSERT_LE(diff, got.bound[j])
          << "case " << c << " bin " << j << " gain " << gain << " exact " << exact.powers[j];
      if (got.bound[j] > 0)
        worst = std::max(worst, diff / got.bound[j]);
    }
  }
  // A bound that no error comes near would certify little; one that errors
  // nearly reach would leave no margin. Record how tight it is.
  RecordProperty("worst_error_over_bound", std::to_string(worst));
  std::printf("worst |fast - exact| / bound: %g\n", worst);
  EXPECT_GT(worst, 0.0);
}

// --- Whole replays, fast against exact -------------------------------------

struct Outcome {
  ReplayResult result;
  std::vector<std::string> charts;  // bytes of every chart, in order
  std::string echoLog, hourly;
};

class Quiet final : public ReplayEvents {};

struct Station {
  std::string create = "15\r\n1000\r\n800\r\n";
};

Outcome Replay(const fs::path& recording, const fs::path& dir, const Station& station, bool exact,
               double boundScale = 1.0, bool logs = true) {
  fs::create_directories(dir);
  test::WriteFile(dir / "Create.txt", station.create);
  test::WriteFile(dir / "Header.txt", "CE\r\nStation line 1\r\n");
  ReplayOptions o;
  o.recording = recording;
  o.stationDir = dir;
  o.start = ClockFields{2026, 3, 1, 12, 8, 30};
  if (logs) {
    o.echoLog = dir / "echoes.csv";
    o.hourly = dir / "hours.csv";
  }
  o.threads = 2;
  o.exact = exact;
  o.boundScale = boundScale;
  Quiet events;
  Outcome out{RunReplay(o, events), {}, {}, {}};
  for (const ChartWritten& c : out.result.charts)
    out.charts.push_back(test::ReadFile(dir / c.name));
  if (logs) {
    out.echoLog = test::ReadFile(o.echoLog);
    out.hourly = test::ReadFile(o.hourly);
  }
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.result.charts == b.result.charts && a.result.echoes == b.result.echoes &&
         a.result.blocks == b.result.blocks && a.charts == b.charts && a.echoLog == b.echoLog &&
         a.hourly == b.hourly;
}

void WriteBlocks(const fs::path& path, const std::vector<Block>& blocks) {
  std::vector<unsigned char> bytes;
  for (const Block& b : blocks)
    bytes.insert(bytes.end(), b.begin(), b.end());
  test::WriteU8Wav(path, bytes);
}

// Pairs of blocks on the edges: the band maximum exactly 100 (10.0 dB, the
// echo threshold) at gain 10, pair maxima exactly 6.5 and 12.5 (halves, where
// the colour rounding turns) at gains 8 and 40, and ties of every band bin.
// Quiet and noisy pairs between them end each echo and certify. Three
// minutes, so that the ten-minute save at 12:10 falls inside.
std::vector<Block> EdgeBlocks(int a, int b) {
  std::vector<Block> blocks;
  std::mt19937 rng(static_cast<unsigned>(a * 31 + b));
  for (int v = 0; blocks.size() < 360; ++v) {
    blocks.push_back(NoiseBlock(rng, 3.0, 0.0, 0.0));
    blocks.push_back(NoiseBlock(rng, 3.0, 0.0, 0.0));
    blocks.push_back(CombBlock(a, b, v));
    blocks.push_back(CombBlock(a, b, v + 1));
    blocks.push_back(ImpulseBlock(40 + v % 50, (v * 131) % kBlockSamples));
    blocks.push_back(Block(kBlockSamples, 128));
  }
  return blocks;
}

struct EdgeCase {
  const char* name;
  const char* create;  // gain, f1, f2
  int a, b;            // true power gain^2 (a^2 + b^2) / 128
};

const EdgeCase kEdges[] = {
    {"band level 10 dB", "10\r\n1100\r\n900\r\n", 8, 8},     // 100
    {"colour half 6.5", "8\r\n1100\r\n900\r\n", 3, 2},       // 6.5
    {"colour half 12.5", "40\r\n1100\r\n900\r\n", 1, 0},     // 12.5
    {"colour half 292.5", "39\r\n1200\r\n565\r\n", 15, 12},  // 39^2*369/128 = 4384.7: top step
};

TEST(CertifiedReplay, EdgeRecordingsFallBackAndEqualTheExactRoad) {
  for (const EdgeCase& e : kEdges) {
    SCOPED_TRACE(e.name);
    TempDir tmp;
    WriteBlocks(tmp / "edge.wav", EdgeBlocks(e.a, e.b));
    const Outcome exact = Replay(tmp / "edge.wav", tmp / "exact", {e.create}, true);
    const Outcome fast = Replay(tmp / "edge.wav", tmp / "fast", {e.create}, false);
    EXPECT_EQ(exact.result.exactBlocks, exact.result.blocks);
    EXPECT_GT(fast.result.exactBlocks, 0);
    EXPECT_LT(fast.result.exactBlocks, fast.result.blocks);
    EXPECT_EQ(fast.result.charts.size(), 2u);
    EXPECT_TRUE(Same(fast, exact));
  }
}

// The replay tests' own recordings (noise with tone bursts across a
// ten-minute save) at several gains and bands, with and without the logs.
TEST(CertifiedReplay, BurstRecordingsEqualTheExactRoad) {
  TempDir tmp;
  test::Signal s;
  s.seconds = 210.0;
  s.bursts = {{10, 3}, {50, 2, 950}, {88, 5}, {100, 4, 880, 60.0 / 128}, {150, 3}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, test::SampleFormat::U8);
  const char* creates[] = {"15\r\n1000\r\n800\r\n", "20\r\n1200\r\n1050\r\n",
                           "100\r\n1200\r\n565\r\n", "1\r\n900\r\n880\r\n"};
  int i = 0;
  for (const char* create : creates) {
    for (bool logs : {true, false}) {
      SCOPED_TRACE(std::string(create) + (logs ? " with logs" : " without logs"));
      const std::string n = std::to_string(i++);
      const Outcome exact = Replay(tmp / "rec.wav", tmp / ("e" + n), {create}, true, 1.0, logs);
      const Outcome fast = Replay(tmp / "rec.wav", tmp / ("f" + n), {create}, false, 1.0, logs);
      EXPECT_TRUE(Same(fast, exact));
      EXPECT_LT(fast.result.exactBlocks, fast.result.blocks / 2);
    }
  }
}

// Without its bound the certification passes the fast powers on the edges,
// and the output then differs from the exact road: the bound is what keeps
// the output exact.
TEST(CertifiedReplay, ShrunkenBoundLetsTheOutputDiffer) {
  int differing = 0;
  for (const EdgeCase& e : kEdges) {
    TempDir tmp;
    WriteBlocks(tmp / "edge.wav", EdgeBlocks(e.a, e.b));
    const Outcome exact = Replay(tmp / "edge.wav", tmp / "exact", {e.create}, true);
    const Outcome unguarded = Replay(tmp / "edge.wav", tmp / "fast", {e.create}, false, 0.0);
    if (!Same(unguarded, exact))
      ++differing;
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace orvake::replay
