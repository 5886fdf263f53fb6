// The software extended transform against the long double one, bit for bit,
// on x86-64 where both run: the proof that a station without an x87 unit
// draws the same charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FourierTestSupport.h"
#include "fourier/Ext64.h"
#include "fourier/PortableFourier.h"
#include "fourier/TFastFourier.h"

namespace {

using orvake::TFastFourier;
using orvake::TFastFourierWgtWin;
namespace portable = orvake::portable;

constexpr int kN = 4096;

// The sample loading of the block road: s*gain/128 - 1 into the real parts.
std::vector<double> Samples(const std::vector<std::uint8_t>& block, int gain) {
  std::vector<double> v(2 * block.size(), 0.0);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto p = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::int64_t>(block[i]) * gain));
    v[2 * i] = static_cast<double>(p) * 0.0078125 - 1.0;
  }
  return v;
}

// Runs both transforms on `values` and reports the first differing bit of the
// transformed data or of any bin's power.
::testing::AssertionResult SameBits(TFastFourier& ld, const std::vector<double>& values,
                                    TFastFourierWgtWin window, int direction = 1) {
  const int n = static_cast<int>(values.size() / 2);
  if (ld.SpectrumSize() != n) {
    ld.SetSpectrumSize(n);
  }
  ld.SetWeightingWindow(window);
  fourier_test::Load(ld, values);
  if (direction == 1) {
    ld.WindowAndTransform();
  } else {
    ld.RunFFT(direction);
  }
  std::vector<double> soft = values;
  if (direction == 1) {
    portable::ApplyWindow(soft, window);
  }
  portable::RunFFT(soft, direction);
  const long at = fourier_test::FirstBitDifference(ld.Data(), soft);
  if (at >= 0) {
    return ::testing::AssertionFailure()
           << "data differ at double " << at << ": " << ld.Data()[static_cast<std::size_t>(at)]
           << " vs " << soft[static_cast<std::size_t>(at)];
  }
  for (int bin = 0; bin <= n / 2; ++bin) {
    const double a = ld.PowerAt(bin);
    const double b = portable::PowerAt(soft, bin);
    if (std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b)) {
      return ::testing::AssertionFailure()
             << "power of bin " << bin << " differs: " << a << " vs " << b;
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr TFastFourierWgtWin kWindows[] = {
    TFastFourierWgtWin::fwRectangle,    TFastFourierWgtWin::fwTriangle,
    TFastFourierWgtWin::fwCos2,         TFastFourierWgtWin::fwGauss,
    TFastFourierWgtWin::fwHamming,      TFastFourierWgtWin::fwBlackman,
    static_cast<TFastFourierWgtWin>(9),
};

std::vector<std::vector<std::uint8_t>> EdgeBlocks() {
  std::vector<std::vector<std::uint8_t>> blocks;
  blocks.emplace_back(kN, 0);
  blocks.emplace_back(kN, 255);
  blocks.emplace_back(kN, 128);
  std::vector<std::uint8_t> alternating(kN);
  for (int i = 0; i < kN; ++i) {
    alternating[static_cast<std::size_t>(i)] = i % 2 == 0 ? 0 : 255;
  }
  blocks.push_back(alternating);
  for (int at : {0, 1, 2047, 2048, 4095}) {
    for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{255}}) {
      std::vector<std::uint8_t> spike(kN, 128);
      spike[static_cast<std::size_t>(at)] = level;
      blocks.push_back(spike);
    }
  }
  return blocks;
}

TEST(PortableFourier, EdgeBlocksGiveTheSameBitsInEveryWindow) {
  TFastFourier ld;
  for (const auto& block : EdgeBlocks()) {
    for (int gain : {1, 20, 100, 8'421'505}) {
      const std::vector<double> values = Samples(block, gain);
      for (TFastFourierWgtWin w : kWindows) {
        EXPECT_TRUE(SameBits(ld, values, w)) << "window " << static_cast<int>(w) << ", gain "
                                             << gain << ", first sample " << int(block[0]);
      }
    }
  }
}

// The count of random blocks: ORVAKE_PORTABLE_BLOCKS overrides the default.
int RandomBlockCount(int fallback) {
  if (const char* env = std::getenv("ORVAKE_PORTABLE_BLOCKS")) {
    return std::atoi(env);
  }
  return fallback;
}

// ORVAKE_PORTABLE_SHARD=k/n: only every n-th block from the k-th is
// compared (the blocks are the same), so that CTest can spread the count.
std::pair<int, int> Shard() {
  int k = 0;
  int n = 1;
  if (const char* env = std::getenv("ORVAKE_PORTABLE_SHARD")) {
    if (std::sscanf(env, "%d/%d", &k, &n) != 2 || n < 1 || k < 0 || k >= n) {
      k = 0;
      n = 1;
    }
  }
  return {k, n};
}

// Random receiver blocks: noise around the zero line at random strengths,
// now and then a tone, at the gains a station uses. 100,000 blocks in the
// program's window, then 1,000 in each other one.
TEST(PortableFourier, RandomBlocksGiveTheSameBits) {
  std::mt19937_64 gen(20261216);
  const auto [shard, shards] = Shard();
  const int count = RandomBlockCount(100'000);
  const int perWindow = count / 100;  // the other windows get a share each
  TFastFourier ld;
  std::vector<std::uint8_t> block(kN);
  for (int b = 0; b < count + 6 * perWindow; ++b) {
    const double spread = std::uniform_real_distribution<double>(0.5, 128.0)(gen);
    std::normal_distribution<double> noise(128.0, spread);
    const bool tone = gen() % 4 == 0;
    const double freq = std::uniform_real_distribution<double>(0.0, 0.5)(gen);
    for (int i = 0; i < kN; ++i) {
      double s = noise(gen);
      if (tone) {
        s += 60.0 * std::sin(6.283185307179586 * freq * i);
      }
      block[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(std::clamp(std::lround(s), 0L, 255L));
    }
    const int gain = 1 + static_cast<int>(gen() % 100);
    if (b % shards != shard) {
      continue;
    }
    const TFastFourierWgtWin w =
        b < count ? TFastFourierWgtWin::fwRectangle : kWindows[1 + (b - count) / perWindow];
    ASSERT_TRUE(SameBits(ld, Samples(block, gain), w)) << "block " << b;
  }
}

// Every size, both directions and another one, and the centred windows at
// every size: the inverse divides by N, a direction of 2 takes sines computed
// on the call.
TEST(PortableFourier, EverySizeDirectionAndWindowGiveTheSameBits) {
  TFastFourier ld;
  for (int n = 1; n <= 1 << 14; n *= 2) {
    const std::vector<double> values = fourier_test::RandomBlock(n, 7 + n, 1000.0);
    EXPECT_TRUE(SameBits(ld, values, TFastFourierWgtWin::fwTriangle, 1)) << "N = " << n;
    EXPECT_TRUE(SameBits(ld, values, TFastFourierWgtWin::fwRectangle, -1)) << "N = " << n;
    EXPECT_TRUE(SameBits(ld, values, TFastFourierWgtWin::fwRectangle, 2)) << "N = " << n;
    for (TFastFourierWgtWin w : {TFastFourierWgtWin::fwCos2, TFastFourierWgtWin::fwGauss,
                                 TFastFourierWgtWin::fwHamming, TFastFourierWgtWin::fwBlackman}) {
      EXPECT_TRUE(SameBits(ld, values, w, 1)) << "N = " << n << ", window " << static_cast<int>(w);
    }
  }
}

// Conversions and the four operations at the edges of the format, where a
// software type is most likely to round differently: ties, carries into a new
// binade, results below double's range.
TEST(PortableFourier, ArithmeticRoundsAsTheExtendedUnit) {
  using orvake::Ext64;
  std::mt19937_64 gen(4);
  const auto randomDouble = [&gen] {
    for (;;) {
      const double d = std::bit_cast<double>(gen());
      if (std::isfinite(d)) {
        return d;
      }
    }
  };
  std::vector<double> specials = {
      0.0,         -0.0,        1.0, -1.0, 0x1p-1022, 0x1p-1074, 0x1.fffffffffffffp1023,
      1 + 0x1p-52, 1 - 0x1p-53, 3.0, 0.1,  1e-300,    1e300};
  for (int k = 0; k < 200'000; ++k) {
    const double a = k < 169 ? specials[k % 13] : randomDouble();
    const double b = k < 169 ? specials[k / 13] : randomDouble();
    // Scale b near a now and then, so that sums cancel and round in every way.
    const double bb =
        (k % 3 == 0) ? a * (1 + std::ldexp(static_cast<double>(gen() % 1024), -60)) : b;
    if (!std::isfinite(bb)) {
      continue;
    }
    const long double la = a;
    const long double lb = bb;
    const Ext64 xa(a);
    const Ext64 xb(bb);
    const auto same = [](long double l, const Ext64& x) {
      return std::bit_cast<std::uint64_t>(static_cast<double>(l)) ==
             std::bit_cast<std::uint64_t>(static_cast<double>(x));
    };
    // Products of two doubles, then a sum: as the butterflies form them.
    ASSERT_TRUE(same(la * lb + la, xa * xb + xa)) << a << " " << bb;
    ASSERT_TRUE(same(la * la - lb * lb, xa * xa - xb * xb)) << a << " " << bb;
    ASSERT_TRUE(same(la + lb, xa + xb)) << a << " " << bb;
    if (bb != 0) {
      ASSERT_TRUE(same(la / lb, xa / xb)) << a << " " << bb;
    }
  }
}

}  // namespace
