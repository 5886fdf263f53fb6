// The component's output on fixed inputs, reduced to one digest per window
// and size. Every platform (x86-64 on any maker's processor, aarch64 under
// emulation in CI) must give these digests: the arithmetic is the extended
// format's on all of them, and every transcendental value is correctly
// rounded, so nothing depends on the processor.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>

#include "fourier/TFastFourier.h"

namespace {

using orvake::TFastFourier;
using orvake::TFastFourierWgtWin;

// FNV-1a over the bits of every double of the data and of every power.
class Digest {
 public:
  void Add(double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
      hash_ = (hash_ ^ (bits & 0xFF)) * 0x100000001b3ULL;
      bits >>= 8;
    }
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// 40 blocks of 8-bit samples as the road loads them, in window w at size n.
std::uint64_t WindowDigest(TFastFourierWgtWin w, int n) {
  std::mt19937_64 gen(1000 + static_cast<int>(w) * 7 + n);
  TFastFourier f;
  f.SetSpectrumSize(n);
  f.SetWeightingWindow(w);
  Digest digest;
  for (int block = 0; block < 40; ++block) {
    const int gain = 1 + static_cast<int>(gen() % 100);
    const int spread = 1 + static_cast<int>(gen() % 128);
    f.ZeroData();
    for (int i = 1; i <= n; ++i) {
      const int s = 128 + static_cast<int>(gen() % (2 * spread + 1)) - spread;
      f.SetRealValue(i, static_cast<double>((s < 0     ? 0
                                             : s > 255 ? 255
                                                       : s) *
                                            gain) *
                                0.0078125 -
                            1.0);
    }
    f.WindowAndTransform();
    for (double v : f.Data()) {
      digest.Add(v);
    }
    for (int bin = 0; bin <= n / 2; ++bin) {
      digest.Add(f.PowerAt(bin));
    }
  }
  return digest.Value();
}

struct DigestCase {
  TFastFourierWgtWin window;
  int n;
  std::uint64_t expected;
};

constexpr DigestCase kCases[] = {
    {TFastFourierWgtWin::fwRectangle, 4096, 0xa891e6719bf9a3a7ULL},
    {TFastFourierWgtWin::fwTriangle, 4096, 0xe3ff296852b5d493ULL},
    {TFastFourierWgtWin::fwCos2, 4096, 0x155d8d7d95ee5bd1ULL},
    {TFastFourierWgtWin::fwGauss, 4096, 0x315e27debbe0328fULL},
    {TFastFourierWgtWin::fwHamming, 4096, 0xbe9de8d1176c1b93ULL},
    {TFastFourierWgtWin::fwBlackman, 4096, 0xa5c9d8e80cea6b99ULL},
    {TFastFourierWgtWin::fwRectangle, 256, 0xeef4e144ee974dedULL},
    {TFastFourierWgtWin::fwTriangle, 1024, 0x880ddca0bff4811cULL},
    {TFastFourierWgtWin::fwCos2, 512, 0xce42c68daf510aeaULL},
    {TFastFourierWgtWin::fwGauss, 512, 0x3f5ec14e64699c92ULL},
    {TFastFourierWgtWin::fwHamming, 512, 0x1d31d3b6aaa7ce57ULL},
    {TFastFourierWgtWin::fwBlackman, 512, 0xc639c434aac36167ULL},
};

TEST(FourierDigest, EveryPlatformGivesTheSameBits) {
  for (const DigestCase& c : kCases) {
    const std::uint64_t got = WindowDigest(c.window, c.n);
    EXPECT_EQ(got, c.expected) << "window " << static_cast<int>(c.window) << ", N = " << c.n
                               << std::hex << ": got 0x" << got;
  }
}

// The plain transform in other directions: the inverse (whose stage sines are
// tabled) and a direction of 3 (whose sines are computed on each call).
std::uint64_t DirectionDigest(int direction, int n) {
  std::mt19937_64 gen(77 + direction + n);
  TFastFourier f;
  f.SetSpectrumSize(n);
  Digest digest;
  for (int block = 0; block < 4; ++block) {
    for (double& v : f.Data()) {
      v = static_cast<double>(static_cast<std::int64_t>(gen() % 2001) - 1000) / 7.0;
    }
    f.RunFFT(direction);
    for (double v : f.Data()) {
      digest.Add(v);
    }
  }
  return digest.Value();
}

TEST(FourierDigest, EveryDirectionGivesTheSameBits) {
  struct Case {
    int direction;
    int n;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {-1, 8192, 0xf6b6160c9da1c274ULL},
      {3, 256, 0x59ce47102e19ed1eULL},
  };
  for (const Case& c : cases) {
    const std::uint64_t got = DirectionDigest(c.direction, c.n);
    EXPECT_EQ(got, c.expected) << "direction " << c.direction << ", N = " << c.n << std::hex
                               << ": got 0x" << got;
  }
}

}  // namespace
