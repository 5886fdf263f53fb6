// The weighting windows of TFastFourier. The centred windows' weights are
// evaluated from their formulas in extended precision once per window and
// size (FourierTrig.h) and never rounded on their own; only the weighted real
// and imaginary parts are stored, each rounded once to double.
#include "fourier/ExactTransform.h"
#include "fourier/FourierTrig.h"
#include "fourier/PortableFourier.h"
#include "fourier/TFastFourier.h"

namespace orvake {

void TFastFourier::ApplyWindow() {
  if constexpr (!kLongDoubleIsExtended) {
    // No x87 unit: the same weights in the software type.
    portable::ApplyWindow(Data(), window_);
    return;
  }
  double* const d = data_.get();
  const int n = size_;
  switch (window_) {
    case TFastFourierWgtWin::fwTriangle:
      fourier_detail::ExactTriangle<long double>(d, n);
      return;
    case TFastFourierWgtWin::fwCos2:
    case TFastFourierWgtWin::fwGauss:
    case TFastFourierWgtWin::fwHamming:
    case TFastFourierWgtWin::fwBlackman:
      break;
    case TFastFourierWgtWin::fwRectangle:
    default:
      // No weighting, also for a stored value outside the enumeration.
      return;
  }
  if (!weights_ || weights_->window != window_ || weights_->n != n) {
    weights_ = fourier_detail::CentredWindowWeights(window_, n);
  }
  const long double* const w = weights_->native.data();
  for (int v = 0; v < n; ++v) {
    fourier_detail::ExactWeigh(d, v, w[v]);
  }
}

}  // namespace orvake
