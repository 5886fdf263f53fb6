#include "fourier/PortableFourier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "fourier/ExactTransform.h"
#include "fourier/FourierTables.h"

namespace orvake::portable {

namespace {

// cos and exp of an extended value through the platform's long double
// (at least as precise): close to x86-64's, not guaranteed identical.
Ext64 Cos(const Ext64& x) {
  return Ext64::FromLongDouble(cosl(x.ToLongDouble()));
}
Ext64 Exp(const Ext64& x) {
  return Ext64::FromLongDouble(expl(x.ToLongDouble()));
}

struct TableTrig {
  static std::pair<Ext64, Ext64> StageSines(double theta) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(theta);
    for (const fourier_detail::StageSineEntry& e : fourier_detail::kStageSines) {
      if (e.thetaBits == bits) {
        return {FromBits<Ext64>(e.halfSine), FromBits<Ext64>(e.sine)};
      }
    }
    const long double t = theta;
    return {Ext64::FromLongDouble(sinl(t / 2)), Ext64::FromLongDouble(sinl(t))};
  }
};

// The centred window weights computed in Ext64, for sizes without a table.
Ext64 ComputedWeight(TFastFourierWgtWin window, const Ext64& dk, int n) {
  using namespace fourier_detail;
  const Ext64 xn(n);
  const Ext64 pi = FromBits<Ext64>(kPiBits);
  const Ext64 twoPi = FromBits<Ext64>(kTwoPiBits);
  const Ext64 fourPi = FromBits<Ext64>(kFourPiBits);
  switch (window) {
    case TFastFourierWgtWin::fwCos2: {
      const Ext64 v = Cos(pi * dk / xn);
      return v * v;
    }
    case TFastFourierWgtWin::fwGauss: {
      const Ext64 x = ((dk * Ext64(3)) / xn) * Ext64(2);
      return Exp(x * x * Ext64(-0.5));
    }
    case TFastFourierWgtWin::fwHamming:
      return Cos(twoPi * dk / xn) * FromBits<Ext64>(kHammingA) + FromBits<Ext64>(kHammingB);
    case TFastFourierWgtWin::fwBlackman:
    default:
      return (Cos(twoPi * dk / xn) * FromBits<Ext64>(kBlackmanA) + FromBits<Ext64>(kBlackmanB)) +
             Cos(fourPi * dk / xn) * FromBits<Ext64>(kBlackmanC);
  }
}

const ExtendedBits* WeightTable(TFastFourierWgtWin window, int n) {
  if (n != fourier_detail::kWindowTableSize) {
    return nullptr;
  }
  switch (window) {
    case TFastFourierWgtWin::fwCos2:
      return fourier_detail::kCos2Weights.data();
    case TFastFourierWgtWin::fwGauss:
      return fourier_detail::kGaussWeights.data();
    case TFastFourierWgtWin::fwHamming:
      return fourier_detail::kHammingWeights.data();
    case TFastFourierWgtWin::fwBlackman:
      return fourier_detail::kBlackmanWeights.data();
    default:
      return nullptr;
  }
}

}  // namespace

void RunFFT(std::span<double> data, int direction) {
  const int n = static_cast<int>(data.size() / 2);
  fourier_detail::ExactRunFFT<Ext64, TableTrig>(data.data(), n, direction,
                                                FromBits<Ext64>(fourier_detail::kTwoPiBits));
}

double PowerAt(std::span<const double> data, int bin) {
  const int n = static_cast<int>(data.size() / 2);
  return fourier_detail::ExactPowerAt<Ext64>(data.data(), n, bin);
}

void ApplyWindow(std::span<double> data, TFastFourierWgtWin window) {
  double* const d = data.data();
  const int n = static_cast<int>(data.size() / 2);
  switch (window) {
    case TFastFourierWgtWin::fwTriangle:
      fourier_detail::ExactTriangle<Ext64>(d, n);
      return;
    case TFastFourierWgtWin::fwCos2:
    case TFastFourierWgtWin::fwGauss:
    case TFastFourierWgtWin::fwHamming:
    case TFastFourierWgtWin::fwBlackman:
      break;
    case TFastFourierWgtWin::fwRectangle:
    default:
      return;
  }
  if (const ExtendedBits* table = WeightTable(window, n)) {
    for (int k = 1; k <= n; ++k) {
      fourier_detail::ExactWeigh(d, k - 1, FromBits<Ext64>(table[k - 1]));
    }
    return;
  }
  // c = N/2 and k - c are exact in the extended format for every size.
  const Ext64 c = Ext64(n) * Ext64(0.5);
  for (int k = 1; k <= n; ++k) {
    fourier_detail::ExactWeigh(d, k - 1, ComputedWeight(window, Ext64(k) - c, n));
  }
}

}  // namespace orvake::portable
