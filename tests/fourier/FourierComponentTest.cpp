// The component's state: construction, size changes, loading, power read-out
// and the state without array after the heap refused one.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "FourierTestSupport.h"
#include "fourier/TFastFourier.h"

#if defined(__SANITIZE_ADDRESS__)
#define FOURIER_UNDER_ASAN 1
#else
#define FOURIER_UNDER_ASAN 0
#endif

#if !FOURIER_UNDER_ASAN
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace {

using orvake::EFastFourierError;
using orvake::TFastFourier;
using orvake::TFastFourierWgtWin;
using namespace fourier_test;

// Runs f and returns the message of the EFastFourierError it raised, or
// "(none)" when it raised nothing.
template <typename F>
std::string FourierErrorOf(F&& f) {
  try {
    f();
  } catch (const EFastFourierError& e) {
    return e.what();
  }
  return "(none)";
}

TEST(FourierComponent, NewComponentHas256ZeroValuesAndNoWeighting) {
  TFastFourier f;
  EXPECT_EQ(f.SpectrumSize(), 256);
  EXPECT_EQ(f.WeightingWindow(), TFastFourierWgtWin::fwRectangle);
  ASSERT_TRUE(f.HasData());
  ASSERT_EQ(f.Data().size(), 512u);
  for (double x : f.Data()) {
    ASSERT_EQ(x, 0.0);
  }
  for (int k = 0; k <= 128; ++k) {
    EXPECT_EQ(f.PowerAt(k), 0.0) << "bin " << k;
  }
}

static_assert(std::is_base_of_v<std::runtime_error, EFastFourierError>);

class FourierSizeAccepted : public ::testing::TestWithParam<int> {};

TEST_P(FourierSizeAccepted, ReplacesByZeroedArrayAndKeepsWindow) {
  const int v = GetParam();
  TFastFourier f;
  f.SetWeightingWindow(TFastFourierWgtWin::fwGauss);
  f.SetSpectrumSize(v);
  // Load data, then write the same size again: the array must be cleared.
  for (double& x : f.Data()) {
    x = 1.5;
  }
  f.SetSpectrumSize(v);
  EXPECT_EQ(f.SpectrumSize(), v);
  EXPECT_EQ(f.WeightingWindow(), TFastFourierWgtWin::fwGauss);
  ASSERT_EQ(f.Data().size(), 2 * static_cast<std::size_t>(v));
  for (double x : f.Data()) {
    ASSERT_EQ(x, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fourier, FourierSizeAccepted, ::testing::Values(1, 2, 8, 4096, 1 << 23));

class FourierSizeRefused : public ::testing::TestWithParam<int> {};

TEST_P(FourierSizeRefused, RaisesLengthErrorAndChangesNothing) {
  TFastFourier f;
  f.SetSpectrumSize(16);
  f.SetWeightingWindow(TFastFourierWgtWin::fwBlackman);
  const std::vector<double> before = RandomBlock(16, 7);
  Load(f, before);
  const double* array = f.Data().data();

  EXPECT_EQ(FourierErrorOf([&] { f.SetSpectrumSize(GetParam()); }),
            "FFT data length must be power of 2");
  EXPECT_EQ(f.SpectrumSize(), 16);
  EXPECT_EQ(f.WeightingWindow(), TFastFourierWgtWin::fwBlackman);
  EXPECT_EQ(f.Data().data(), array);
  EXPECT_EQ(FirstBitDifference(f.Data(), before), -1);
}

INSTANTIATE_TEST_SUITE_P(Fourier, FourierSizeRefused,
                         ::testing::Values(0, -1, 3, 6, 1000, 4095, (1 << 23) + 1, 1 << 24, 1 << 30,
                                           -4096, INT_MIN, INT_MAX));

TEST(FourierComponent, SetRealValueTouchesOnlyTheRealPartOfIndexMinusOne) {
  TFastFourier f;
  f.SetSpectrumSize(8);
  const std::vector<double> before = RandomBlock(8, 11);
  Load(f, before);

  // Out of range: ignored without error.
  for (int index : {0, 9, -1, INT_MIN, INT_MAX}) {
    f.SetRealValue(index, 42.0);
    ASSERT_EQ(FirstBitDifference(f.Data(), before), -1) << "index " << index;
  }

  f.SetRealValue(1, -3.25);
  f.SetRealValue(8, 7.5);
  std::vector<double> expected = before;
  expected[0] = -3.25;
  expected[14] = 7.5;
  EXPECT_EQ(FirstBitDifference(f.Data(), expected), -1);
}

TEST(FourierComponent, PowerAtReadsBothMirrorBinsAndCountsEdgesRight) {
  TFastFourier f;
  f.SetSpectrumSize(8);
  // Small integers, so every expected power is exact.
  const std::vector<double> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Load(f, values);
  struct Case {
    int bin;
    double power;
  };
  const Case cases[] = {
      {0, (1.0 + 4.0) / 8},                    // bin 0 once
      {1, (9.0 + 16.0 + 225.0 + 256.0) / 8},   // values 1 and 7
      {3, (49.0 + 64.0 + 121.0 + 144.0) / 8},  // values 3 and 5
      {4, 2 * (81.0 + 100.0) / 8},             // middle value counts twice
      {5, 0.0},
      {-1, 0.0},
      {INT_MAX, 0.0},
      {INT_MIN, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.PowerAt(c.bin), c.power) << "bin " << c.bin;
  }
}

TEST(FourierComponent, PowerAtSumsInExtendedPrecisionAndRoundsSumBeforeDividing) {
  TFastFourier f;
  f.SetSpectrumSize(8);
  const double tiny = std::ldexp(1.0, -27);  // tiny^2 = 2^-54, below half an ulp of 1
  Load(f, std::vector<double>{0, 0, 1, tiny, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, tiny, tiny});
  // Summed in double, each 2^-54 would vanish against 1; summed in extended
  // the three make 1.5 * 2^-53, which rounds s up to 1 + 2^-52.
  EXPECT_EQ(f.PowerAt(1), (1.0 + std::ldexp(1.0, -52)) / 8);

  // s is a double before the division: a sum beyond the double range stays
  // infinite even though s / N alone would fit.
  const double big = 1.9e154;  // big^2 = 3.61e308 > DBL_MAX, big^2 / 8 < DBL_MAX
  Load(f, std::vector<double>{big, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(f.PowerAt(0), std::numeric_limits<double>::infinity());
}

TEST(FourierMemory, ConstructionWithoutHeapRaisesMemoryError) {
  FailNextNothrowArrayAllocation();
  EXPECT_EQ(FourierErrorOf([] { TFastFourier f; }), "not enough memory on heap");
}

TEST(FourierMemory, FailedSizeChangeLeavesNewSizeWithoutArrayAndIgnoresEverything) {
  TFastFourier f;
  f.SetWeightingWindow(TFastFourierWgtWin::fwHamming);
  FailNextNothrowArrayAllocation();
  EXPECT_EQ(FourierErrorOf([&] { f.SetSpectrumSize(4096); }), "not enough memory on heap");
  EXPECT_EQ(f.SpectrumSize(), 4096);
  EXPECT_FALSE(f.HasData());
  EXPECT_TRUE(f.Data().empty());
  EXPECT_TRUE(std::as_const(f).Data().empty());

  // Every operation is now a quiet no-op.
  f.ZeroData();
  f.SetRealValue(1, 1.0);
  f.RunFFT(1);
  f.RunFFT(-1);
  f.WindowAndTransform();
  EXPECT_EQ(f.PowerAt(0), 0.0);
  EXPECT_EQ(FourierErrorOf([&] { f.SetSpectrumSize(8); }), "(none)");
  EXPECT_EQ(FourierErrorOf([&] { f.SetSpectrumSize(3); }), "(none)");
  EXPECT_EQ(f.SpectrumSize(), 4096);
  EXPECT_FALSE(f.HasData());
  f.SetWeightingWindow(TFastFourierWgtWin::fwTriangle);
  EXPECT_EQ(f.WeightingWindow(), TFastFourierWgtWin::fwHamming);
}

#if !FOURIER_UNDER_ASAN
// Runs in a child process: limits the address space to a little more than the
// process holds, far less than the 128 MiB of 2^23 values, and exits 0 when
// the size change fails as it must.
[[noreturn]] void ChangeSizeUnderHeapLimit() {
  TFastFourier f;
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    std::_Exit(3);
  }
  std::fclose(statm);
  const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (32u << 20);
  const rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) {
    std::_Exit(4);
  }
  const std::string message = FourierErrorOf([&] { f.SetSpectrumSize(1 << 23); });
  const bool ok = message == "not enough memory on heap" && f.SpectrumSize() == (1 << 23) &&
                  !f.HasData() && f.PowerAt(0) == 0.0;
  std::_Exit(ok ? 0 : 1);
}

// The same failure with a real heap limit instead of the seam.
TEST(FourierMemory, RealHeapLimitGivesMemoryErrorWithoutArray) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ChangeSizeUnderHeapLimit(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
