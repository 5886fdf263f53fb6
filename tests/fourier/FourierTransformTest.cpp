// The transform: against an independent DFT, bit for bit against the plain
// reference version of the algorithm, and the cases with known results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "FourierTestSupport.h"
#include "ReferenceFourier.h"
#include "fourier/TFastFourier.h"

namespace {

using orvake::TFastFourier;
using orvake::TFastFourierWgtWin;
using namespace fourier_test;
using CLD = std::complex<long double>;

// X[k] = sum x[n] e^(sign * 2 pi i nk/N), in long double, the angle reduced
// to (n*k mod N) so that it stays exact for large N.
std::vector<CLD> NaiveDft(const std::vector<double>& x, int n, int sign) {
  // The factor repeats after N steps of n*k, so N roots serve all N*N terms. The sign turns only
  // the sine.
  std::vector<CLD> roots(n);
  for (int r = 0; r < n; ++r) {
    const long double a = 2.0L * 3.141592653589793238462643L * r / n;
    roots[r] = CLD(cosl(a), sign * sinl(a));
  }
  std::vector<CLD> out(n);
  for (int k = 0; k < n; ++k) {
    CLD sum = 0;
    for (int t = 0; t < n; ++t) {
      // Multiplied as long long, since t * k can pass INT_MAX once n is above 46341. With n = 8, t
      // = 3 and k = 5 the product is 15, which takes root 7.
      const long long r = static_cast<long long>(t) * k % n;
      sum += CLD(x[2 * t], x[2 * t + 1]) * roots[r];
    }
    out[k] = sum;
  }
  return out;
}

// Largest error of any value, relative to the root of the result's energy.
long double RelativeError(std::span<const double> got, const std::vector<CLD>& want) {
  long double energy = 0;
  long double worst = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    // std::norm is the squared magnitude, so the root is taken once, over the whole sum.
    energy += std::norm(want[k]);
    const CLD diff = CLD(got[2 * k], got[2 * k + 1]) - want[k];
    worst = std::max(worst, std::abs(diff));
  }
  // A result of zeros has no energy to divide by; the absolute error is given instead.
  return energy == 0 ? worst : worst / std::sqrt(energy);
}

class FourierTransformVsDft : public ::testing::TestWithParam<int> {};

TEST_P(FourierTransformVsDft, ForwardAndInverseMatchNaiveSumsWithin1e12) {
  const int n = GetParam();
  const std::vector<double> x = RandomBlock(n, 1000 + n, 100.0);
  TFastFourier f;
  f.SetSpectrumSize(n);

  Load(f, x);
  f.RunFFT(+1);
  EXPECT_LT(RelativeError(f.Data(), NaiveDft(x, n, +1)), 1e-12L);

  // The transform works in place, so the input has to be loaded again.
  Load(f, x);
  f.RunFFT(-1);
  // NaiveDft never scales, while the component's inverse divides by N; the sums are divided here
  // to match.
  std::vector<CLD> inverse = NaiveDft(x, n, -1);
  for (CLD& v : inverse) {
    v /= static_cast<long double>(n);
  }
  EXPECT_LT(RelativeError(f.Data(), inverse), 1e-12L);
}

INSTANTIATE_TEST_SUITE_P(Fourier, FourierTransformVsDft,
                         ::testing::Values(1, 2, 4, 8, 32, 512, 4096));

// The component against the literal transcription, every bit, for sizes,
// directions, input kinds and windows.
struct BitCase {
  int n;
  // Handed to RunFFT as it is. With a window it plays no part in the calls, as WindowAndTransform
  // is compared with a forward reference.
  int direction;
  int window;  // as TFastFourierWgtWin; 0 means RunFFT alone
  // 0 random complex, 1 8-bit samples as real values, 2 signed zeros and
  // extremes, 3 magnitudes spread over 2^-64..1 (sums that round twice)
  int input;
};

// GoogleTest finds this by the argument's type and prints a failing case with it, instead of its
// raw bytes.
void PrintTo(const BitCase& c, std::ostream* os) {
  *os << "N=" << c.n << " direction=" << c.direction << " window=" << c.window
      << " input=" << c.input;
}

class FourierBitExact : public ::testing::TestWithParam<BitCase> {};

// All kinds start from the same random block and overwrite parts of it; kind 0 returns it as
// drawn. The seed fixes every value, so a failure can be repeated.
std::vector<double> Input(int kind, int n, unsigned seed) {
  std::vector<double> v = RandomBlock(n, seed, 1.0);
  if (kind == 1) {
    std::mt19937 gen(seed);
    for (int k = 0; k < n; ++k) {
      v[2 * k] = (static_cast<int>(gen() % 256) - 128) * 3.0;  // sample scaled by a gain
      v[2 * k + 1] = 0.0;
    }
  } else if (kind == 3) {
    std::mt19937 gen(seed);
    for (double& x : v) {
      // Shifts by 0 to 64 binary places change only the exponent, so the full mantissas stay and
      // sums lose bits at many different places.
      x = std::ldexp(x, -static_cast<int>(gen() % 65));
    }
  } else if (kind == 2) {
    for (int k = 0; k < 2 * n; ++k) {
      // A step of 5 is odd, so each special value falls on real and imaginary parts alike;
      // remainders 3 and 4 keep their random value. 1e300 leaves room for the sums: at N = 65536
      // some 26,000 of them add up to about 2.6e304, below the double limit of 1.8e308.
      switch (k % 5) {
        case 0:
          v[k] = -0.0;
          break;
        case 1:
          v[k] = 1e300;
          break;
        case 2:
          v[k] = -5e-320;
          break;  // subnormal
        default:
          break;
      }
    }
  }
  return v;
}

// Each sum is rounded once from extended precision. Here 1 + (2^-53 + 2^-105)
// gives 1 that way, but 1 + 2^-52 if rounded straight to double.
TEST(FourierBitExactFixture, SumIsRoundedFromExtendedPrecision) {
  TFastFourier f;
  f.SetSpectrumSize(2);
  f.SetRealValue(1, 1.0);
  // Near 1 the extended format resolves 2^-63, so the 2^-105 is lost and 1 + 2^-53 remains. That
  // is a tie between two doubles and goes to the even one, 1. Rounded straight to double, the
  // 2^-105 would tip it upwards.
  f.SetRealValue(2, std::ldexp(1.0, -53) + std::ldexp(1.0, -105));
  f.RunFFT(+1);
  EXPECT_EQ(f.Data()[0], 1.0);
}

TEST_P(FourierBitExact, SameBitsAsPlainTranscription) {
  const BitCase c = GetParam();
  const std::vector<double> x = Input(c.input, c.n, 77u + c.n);
  TFastFourier f;
  f.SetSpectrumSize(c.n);
  Load(f, x);
  // The reference counts its doubles from 1, so element 0 is a spare one and the data starts
  // behind it.
  std::vector<double> ref(1 + x.size());
  std::copy(x.begin(), x.end(), ref.begin() + 1);

  if (c.window == 0) {
    f.RunFFT(c.direction);
    ReferenceTransform(ref, c.n, c.direction);
  } else {
    f.SetWeightingWindow(static_cast<TFastFourierWgtWin>(c.window));
    f.WindowAndTransform();
    // The same two steps that WindowAndTransform does in one call: weighting first, then the
    // forward transform.
    ReferenceWindow(ref, c.n, c.window);
    ReferenceTransform(ref, c.n, +1);
  }
  const std::span<const double> want(ref.data() + 1, x.size());
  // Bits are compared, not values: == would take -0.0 for 0.0.
  EXPECT_EQ(FirstBitDifference(f.Data(), want), -1);
}

// Gives 48 plain cases, 3 with other directions and 60 with a window, 111 in all. Windows start at
// 1 because 0 stands for RunFFT alone.
std::vector<BitCase> BitCases() {
  std::vector<BitCase> cases;
  for (int n : {1, 2, 8, 64, 4096, 1 << 16}) {
    for (int direction : {+1, -1}) {
      for (int input : {0, 1, 2, 3}) {
        cases.push_back({n, direction, 0, input});
      }
    }
  }
  for (int direction : {0, 2, -3}) {  // any direction scales the angle step
    cases.push_back({256, direction, 0, 0});
  }
  for (int window = 1; window <= 5; ++window) {
    for (int n : {1, 2, 16, 4096}) {
      for (int input : {0, 1, 3}) {
        cases.push_back({n, +1, window, input});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fourier, FourierBitExact, ::testing::ValuesIn(BitCases()),
                         [](const ::testing::TestParamInfo<BitCase>& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, so a minus becomes "m": N = 256 with direction -3 gives
                           // "N256_dirm3_win0_in0".
                           const BitCase& c = info.param;
                           std::string name = "N";
                           name += std::to_string(c.n);
                           name += c.direction < 0 ? "_dirm" : "_dir";
                           name += std::to_string(std::abs(c.direction));
                           name += "_win";
                           name += std::to_string(c.window);
                           name += "_in";
                           name += std::to_string(c.input);
                           return name;
                         });

TEST(FourierTransform, PositiveExponentForUnitAtIndexOneOfEight) {
  TFastFourier f;
  f.SetSpectrumSize(8);
  // SetRealValue counts from 1, so this sets x[1]. Bin k is then e^(+2 pi i k/8): k = 2 gives (0,
  // 1), where the opposite sign would give (0, -1).
  f.SetRealValue(2, 1.0);
  f.RunFFT(+1);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(f.Data()[2 * k], std::cos(2 * std::numbers::pi * k / 8), 1e-15) << "k " << k;
    EXPECT_NEAR(f.Data()[2 * k + 1], std::sin(2 * std::numbers::pi * k / 8), 1e-15) << "k " << k;
  }
}

TEST(FourierTransform, ConstantInputGoesToBinZero) {
  const int n = 4096;
  const double c = 0.75;
  TFastFourier f;
  f.SetSpectrumSize(n);
  for (int i = 1; i <= n; ++i) {
    f.SetRealValue(i, c);
  }
  f.WindowAndTransform();
  // Exact, as 4096 * 0.75 = 3072 and every partial sum on the way fit a double. The power is then
  // 3072^2 / 4096 = 2304, also without rounding.
  EXPECT_EQ(f.Data()[0], n * c);
  EXPECT_EQ(f.Data()[1], 0.0);
  for (int k = 2; k < 2 * n; ++k) {
    ASSERT_NEAR(f.Data()[k], 0.0, 1e-12) << "double " << k;
  }
  EXPECT_EQ(f.PowerAt(0), n * c * c);
}

TEST(FourierTransform, CosineOnBinMLandsOnBinsMAndNMinusM) {
  const int n = 4096;
  // 2047 is the last bin before the middle; at 2048 bins m and N - m would be the same.
  for (int m : {1, 280, 600, 2047}) {
    TFastFourier f;
    f.SetSpectrumSize(n);
    for (int t = 0; t < n; ++t) {
      const long long r = static_cast<long long>(m) * t % n;
      f.SetRealValue(t + 1, static_cast<double>(cosl(2.0L * 3.141592653589793238L * r / n)));
    }
    f.WindowAndTransform();
    const auto d = f.Data();
    for (int k = 0; k < n; ++k) {
      // A real cosine splits evenly between the two bins, 2048 each. PowerAt(m) adds both: 2 *
      // 2048^2 / 4096 = 2048, which is n / 2.
      const double re = (k == m || k == n - m) ? n / 2.0 : 0.0;
      ASSERT_NEAR(d[2 * k], re, 1e-9) << "m " << m << " k " << k;
      ASSERT_NEAR(d[2 * k + 1], 0.0, 1e-9) << "m " << m << " k " << k;
    }
    EXPECT_NEAR(f.PowerAt(m), n / 2.0, 1e-9) << "m " << m;
  }
}

TEST(FourierTransform, ForwardThenInverseRestoresAndInverseAloneDividesByN) {
  const int n = 4096;
  const std::vector<double> x = RandomBlock(n, 5, 128.0);
  TFastFourier f;
  f.SetSpectrumSize(n);
  Load(f, x);
  f.RunFFT(+1);
  f.RunFFT(-1);
  for (int k = 0; k < 2 * n; ++k) {
    ASSERT_NEAR(f.Data()[k], x[k], 1e-11) << "double " << k;
  }

  // A single value at index 0 spreads evenly, scaled by 1/N.
  f.ZeroData();
  f.SetRealValue(1, 5.0);
  f.RunFFT(-1);
  for (int k = 0; k < n; ++k) {
    // Dividing by 4096, a power of two, changes only the exponent, so equality is asked for and no
    // tolerance.
    ASSERT_EQ(f.Data()[2 * k], 5.0 / n) << "k " << k;
    ASSERT_EQ(f.Data()[2 * k + 1], 0.0) << "k " << k;
  }
}

TEST(FourierTransform, SingleValueIsLeftAsItIs) {
  TFastFourier f;
  f.SetSpectrumSize(1);
  f.Data()[0] = 3.0;
  f.Data()[1] = -4.0;
  for (int direction : {+1, -1}) {
    f.RunFFT(direction);
    EXPECT_EQ(f.Data()[0], 3.0);
    EXPECT_EQ(f.Data()[1], -4.0);
  }
  // (9 + 16) / 1, with bin 0 counted once. Bin 1 is beyond N / 2 = 0 and reads as 0.
  EXPECT_EQ(f.PowerAt(0), 25.0);
  EXPECT_EQ(f.PowerAt(1), 0.0);
}

TEST(FourierTransform, RectangleAndUnknownWindowsTransformWithoutWeighting) {
  const int n = 512;
  const std::vector<double> x = RandomBlock(n, 9);
  TFastFourier plain;
  plain.SetSpectrumSize(n);
  Load(plain, x);
  plain.RunFFT(+1);

  // Blackman first, then back: the window is read at every call.
  for (auto w : {TFastFourierWgtWin::fwRectangle, static_cast<TFastFourierWgtWin>(6),
                 static_cast<TFastFourierWgtWin>(255)}) {
    TFastFourier f;
    f.SetSpectrumSize(n);
    // A first run with Blackman would leave its weights behind if any were kept; the second run
    // must not show them. The values 6 and 255 name none of the windows 0 to 5 and have to act
    // like the rectangle.
    f.SetWeightingWindow(TFastFourierWgtWin::fwBlackman);
    Load(f, x);
    f.WindowAndTransform();
    f.SetWeightingWindow(w);
    Load(f, x);
    f.WindowAndTransform();
    EXPECT_EQ(FirstBitDifference(f.Data(), plain.Data()), -1) << "window " << static_cast<int>(w);
  }
}

}  // namespace
