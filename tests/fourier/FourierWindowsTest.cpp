// The weighting windows: their weights at known positions and their
// whole shape, read back through the transform and its inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>

#include "fourier/TFastFourier.h"

namespace {

using orvake::TFastFourier;
using orvake::TFastFourierWgtWin;
constexpr double kPi = std::numbers::pi;

// Weight of 1-based position k out of n, written in the closed forms the
// windows are known by (not in the component's evaluation order).
struct WindowShape {
  TFastFourierWgtWin window;
  const char* name;
  std::function<double(int k, int n)> weight;
};

void PrintTo(const WindowShape& s, std::ostream* os) {
  *os << s.name;
}

const WindowShape kShapes[] = {
    {TFastFourierWgtWin::fwTriangle, "Triangle",
     [](int k, int n) {
       const int e = k - 1;  // 0-based; values e and n-1-e share a weight
       const int rise = std::min(e, n - 1 - e) + 1;
       return 2.0 * rise / n;
     }},
    {TFastFourierWgtWin::fwCos2, "Cos2",
     [](int k, int n) { return 0.5 * (1 + std::cos(2 * kPi * (k - n / 2.0) / n)); }},
    {TFastFourierWgtWin::fwGauss, "Gauss",
     [](int k, int n) {
       const double dk = k - n / 2.0;
       return std::exp(-18.0 * dk * dk / (1.0 * n * n));
     }},
    {TFastFourierWgtWin::fwHamming, "Hamming",
     [](int k, int n) {
       return 0.543478261 + 0.456521739 * std::cos(2 * kPi * (k - n / 2.0) / n);
     }},
    {TFastFourierWgtWin::fwBlackman, "Blackman",
     [](int k, int n) {
       const double a = 2 * kPi * (k - n / 2.0) / n;
       return 0.42659 + 0.49656 * std::cos(a) + 0.076848 * std::cos(2 * a);
     }},
};

// Weights every value of a block of ones (in the real or the imaginary
// parts), transforms, and undoes the transform: what is left is the weights.
std::vector<double> RecoveredWeights(TFastFourierWgtWin window, int n, bool imaginary) {
  TFastFourier f;
  f.SetSpectrumSize(n);
  f.SetWeightingWindow(window);
  for (int k = 0; k < n; ++k) {
    f.Data()[2 * k + (imaginary ? 1 : 0)] = 1.0;
  }
  f.WindowAndTransform();
  f.RunFFT(-1);
  std::vector<double> weights(n);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(f.Data()[2 * k + (imaginary ? 0 : 1)], 0.0, 1e-13) << "value " << k;
    weights[k] = f.Data()[2 * k + (imaginary ? 1 : 0)];
  }
  return weights;
}

class FourierWindows : public ::testing::TestWithParam<WindowShape> {};

TEST_P(FourierWindows, WeightsComeBackThroughTransformAndInverse) {
  const WindowShape& s = GetParam();
  for (int n : {2, 16, 4096}) {
    for (bool imaginary : {false, true}) {
      const std::vector<double> w = RecoveredWeights(s.window, n, imaginary);
      for (int k = 1; k <= n; ++k) {
        ASSERT_NEAR(w[k - 1], s.weight(k, n), 1e-12)
            << "N " << n << " position " << k << (imaginary ? " imaginary" : " real");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fourier, FourierWindows, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FourierWindowPositions, HammingAndTriangleAt4096) {
  const std::vector<double> hamming = RecoveredWeights(TFastFourierWgtWin::fwHamming, 4096, false);
  EXPECT_NEAR(hamming[2048 - 1], 1.0, 1e-14);
  EXPECT_NEAR(hamming[4096 - 1], 0.086956522, 1e-14);
  EXPECT_NEAR(hamming[1 - 1], hamming[4095 - 1], 1e-14);

  const std::vector<double> triangle =
      RecoveredWeights(TFastFourierWgtWin::fwTriangle, 4096, false);
  EXPECT_NEAR(triangle[0], 2.0 / 4096, 1e-14);
  EXPECT_NEAR(triangle[2047], 1.0, 1e-14);
  EXPECT_NEAR(triangle[2048], 1.0, 1e-14);
  EXPECT_NEAR(triangle[4095], 2.0 / 4096, 1e-14);
}

// With one value the transform does nothing, so the weighted value is seen
// exactly: it is the weight of position 1 = N, the lowest of each window.
TEST(FourierWindowPositions, SingleValueCarriesTheLastPositionWeight) {
  struct Case {
    TFastFourierWgtWin window;
    double weight;
    double tolerance;
  };
  const Case cases[] = {
      {TFastFourierWgtWin::fwTriangle, 1.0, 0.0},  // nothing weighted
      {TFastFourierWgtWin::fwCos2, 0.0, 1e-30},
      {TFastFourierWgtWin::fwGauss, std::exp(-4.5), 1e-17},
      {TFastFourierWgtWin::fwHamming, 0.086956522, 1e-17},
      {TFastFourierWgtWin::fwBlackman, 0.006878, 1e-17},
  };
  for (const Case& c : cases) {
    TFastFourier f;
    f.SetSpectrumSize(1);
    f.SetWeightingWindow(c.window);
    f.Data()[0] = 1.0;
    f.Data()[1] = -1.0;
    f.WindowAndTransform();
    EXPECT_NEAR(f.Data()[0], c.weight, c.tolerance) << "window " << static_cast<int>(c.window);
    EXPECT_EQ(f.Data()[1], -f.Data()[0]) << "window " << static_cast<int>(c.window);
  }
}

}  // namespace
