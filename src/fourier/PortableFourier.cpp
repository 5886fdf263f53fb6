/*
 * Runs the transform, bin power and window weighting in Ext64 over interleaved doubles owned by
 * the caller. It keeps no state of its own: sines and weights come from FourierTrig, and the
 * arithmetic from the shared Exact templates.
 */
#include "fourier/PortableFourier.h"

#include <utility>

#include "fourier/ExactTransform.h"
#include "fourier/FourierConstants.h"
#include "fourier/FourierTrig.h"

namespace orvake::portable {

namespace {

struct ExtTrig {
  static std::pair<Ext64, Ext64> StageSines(double theta) {
    return fourier_detail::StageSines(theta);
  }
};

}  // namespace

void RunFFT(std::span<double> data, int direction) {
  const int n = static_cast<int>(data.size() / 2);
  fourier_detail::ExactRunFFT<Ext64, ExtTrig>(data.data(), n, direction,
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
    // The triangle has its own routine, since CentredWindowWeights throws for it.
    case TFastFourierWgtWin::fwTriangle:
      fourier_detail::ExactTriangle<Ext64>(d, n);
      return;
    case TFastFourierWgtWin::fwCos2:
    case TFastFourierWgtWin::fwGauss:
    case TFastFourierWgtWin::fwHamming:
    case TFastFourierWgtWin::fwBlackman:
      break;
    // A value outside the enumeration also ends here and leaves the data unchanged.
    case TFastFourierWgtWin::fwRectangle:
    default:
      return;
  }
  // The local pointer keeps the weights alive through the loop, which matters for sizes too large
  // to be kept.
  const auto weights = fourier_detail::CentredWindowWeights(window, n);
  for (int v = 0; v < n; ++v) {
    fourier_detail::ExactWeigh(d, v, weights->extended[static_cast<std::size_t>(v)]);
  }
}

}  // namespace orvake::portable
