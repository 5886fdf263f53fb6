// The weighting windows of TFastFourier. Every weight is evaluated anew from
// its formula in extended precision and never rounded on its own; only the
// weighted real and imaginary parts are stored, each rounded once to double.
#include <cmath>

#include "fourier/ExtendedWindows.h"
#include "fourier/FourierConstants.h"
#include "fourier/PortableFourier.h"
#include "fourier/TFastFourier.h"

namespace orvake {

namespace {

using LD = long double;
using fourier_detail::BlackmanWeight;
using fourier_detail::Cos2Weight;
using fourier_detail::GaussWeight;
using fourier_detail::HammingWeight;

// Multiplies both parts of 0-based value v by the weight w.
inline void Weigh(double* d, int v, LD w) {
  double* const p = d + 2 * v;
  p[0] = static_cast<double>(p[0] * w);
  p[1] = static_cast<double>(p[1] * w);
}

// Rises by 2/N per value from the first value to the two middle ones and
// falls back symmetrically; N = 1 is left unweighted.
void Triangle(double* d, int n) {
  for (int k = 1; k <= n / 2; ++k) {
    const LD w = static_cast<LD>(k * 2) / n;
    Weigh(d, k - 1, w);
    Weigh(d, n - k, w);
  }
}

// The four centred windows: k runs 1..N, and the weight is a function of
// (k - c) with c = N/2, evaluated in the order the formula is written.
template <typename Weight>
void Centred(double* d, int n, Weight weight) {
  const LD c = n * 0.5L;
  for (int k = 1; k <= n; ++k) {
    Weigh(d, k - 1, weight(static_cast<LD>(k) - c, n));
  }
}

}  // namespace

void TFastFourier::ApplyWindow() {
  if constexpr (!kLongDoubleIsExtended) {
    // No x87 unit: the same weights from tables or the software type.
    portable::ApplyWindow(Data(), window_);
    return;
  }
  double* const d = data_.get();
  const int n = size_;
  switch (window_) {
    case TFastFourierWgtWin::fwTriangle:
      Triangle(d, n);
      break;
    case TFastFourierWgtWin::fwCos2:
      Centred(d, n, Cos2Weight);
      break;
    case TFastFourierWgtWin::fwGauss:
      Centred(d, n, GaussWeight);
      break;
    case TFastFourierWgtWin::fwHamming:
      Centred(d, n, HammingWeight);
      break;
    case TFastFourierWgtWin::fwBlackman:
      Centred(d, n, BlackmanWeight);
      break;
    case TFastFourierWgtWin::fwRectangle:
    default:
      // No weighting, also for a stored value outside the enumeration.
      break;
  }
}

}  // namespace orvake
