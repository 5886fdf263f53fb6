/*
 * Runs the transform, bin power and weighting by instantiating the shared Exact templates with
 * Ext64, taking N as half the span's length.
 */
#include "fourier/PortableFourier.h"

#include <memory>
#include <utility>

#include "fourier/ExactTransform.h"
#include "fourier/FourierConstants.h"
#include "fourier/FourierTrig.h"

namespace orvake::portable {

namespace {

// Passes the shared sines on unconverted, since they already are Ext64.
struct ExtTrig {
  static std::pair<Ext64, Ext64> StageSines(double theta) {
    return fourier_detail::StageSines(theta);
  }
};

}  // namespace

// Works in place: 512 doubles give n = 256.
void RunFFT(std::span<double> data, int direction) {
  const int n = static_cast<int>(data.size() / 2);
  fourier_detail::ExactRunFFT<Ext64, ExtTrig>(data.data(), n, direction,
                                              FromBits<Ext64>(fourier_detail::kTwoPiBits));
}

double PowerAt(std::span<const double> data, int bin) {
  const int n = static_cast<int>(data.size() / 2);
  return fourier_detail::ExactPowerAt<Ext64>(data.data(), n, bin);
}

// The outer `weights` holds the table while the template reads the raw pointer; above 65,536
// values nothing else need keep it alive.
void ApplyWindow(std::span<double> data, TFastFourierWgtWin window) {
  const int n = static_cast<int>(data.size() / 2);
  std::shared_ptr<const fourier_detail::WindowWeights> weights;
  fourier_detail::ExactApplyWindow<Ext64>(data.data(), n, window, [&] {
    weights = fourier_detail::CentredWindowWeights(window, n);
    return weights->extended.data();
  });
}

}  // namespace orvake::portable
