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
  fourier_detail::ExactApplyWindow<long double>(data_.get(), size_, window_, [this] {
    if (!weights_ || weights_->window != window_ || weights_->n != size_) {
      weights_ = fourier_detail::CentredWindowWeights(window_, size_);
    }
    return weights_->native.data();
  });
}

}  // namespace orvake
