#pragma once

#include <utility>

#include "fourier/TFastFourier.h"

// The arithmetic of TFastFourier written once for any extended type X (long
// double on x86-64, Ext64 elsewhere). Every stored value is a double; each
// expression is evaluated in X and rounded once when stored. The stage sines
// come from `Trig`:
//   Trig::StageSines(double theta) -> std::pair<X, X>{sin(theta/2), sin(theta)}
namespace orvake::fourier_detail {

// Power of bin `bin` of the n values at d: partial sums stay extended, the
// sum is rounded to double before dividing by n.
template <typename X>
double ExactPowerAt(const double* d, int n, int bin) {
  const double* const a = d + 2 * bin;
  X sum = X(a[0]) * X(a[0]) + X(a[1]) * X(a[1]);
  if (bin > 0) {
    const double* const b = d + 2 * (n - bin);
    sum = sum + X(b[0]) * X(b[0]);
    sum = sum + X(b[1]) * X(b[1]);
  }
  const double s = static_cast<double>(sum);
  return static_cast<double>(X(s) / X(n));
}

template <typename X, typename Trig>
void ExactRunFFT(double* d, int n, int direction, const X& twoPi) {
  const int n2 = 2 * n;

  // Bit-reversal reordering. i and j are 1-based positions in the 2N
  // doubles; the reversed index is carried along, no table.
  int j = 1;
  for (int i = 1; i < n2; i += 2) {
    if (j > i) {
      std::swap(d[j - 1], d[i - 1]);
      std::swap(d[j], d[i]);
    }
    int m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }

  // Butterfly stages. Two sines per stage; the rotation factor advances by
  // the recurrence. Each stored value (theta, wpr, wpi, wr, wi, tr, ti and the
  // array) is rounded to double once from an extended expression.
  const X minusTwo(-2);
  int mmax = 2;
  while (n2 > mmax) {
    const int istep = 2 * mmax;
    const double theta = static_cast<double>(X(direction) * twoPi / X(mmax));
    const std::pair<X, X> sines = Trig::StageSines(theta);
    const X& halfSine = sines.first;
    const double wpr = static_cast<double>(minusTwo * halfSine * halfSine);
    const double wpi = static_cast<double>(sines.second);
    const X xwpr(wpr);
    const X xwpi(wpi);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 1; m < mmax; m += 2) {
      const X xwr(wr);
      const X xwi(wi);
      // 0-based: the pair (i-1, i) meets the pair (i-1+mmax, i+mmax).
      for (int i = m - 1; i < n2; i += istep) {
        double* const p = d + i;
        double* const q = p + mmax;
        const X q0(q[0]);
        const X q1(q[1]);
        const double tr = static_cast<double>(xwr * q0 - xwi * q1);
        const double ti = static_cast<double>(xwr * q1 + xwi * q0);
        const X pr(p[0]);
        const X pim(p[1]);
        const X xtr(tr);
        const X xti(ti);
        q[0] = static_cast<double>(pr - xtr);
        q[1] = static_cast<double>(pim - xti);
        p[0] = static_cast<double>(pr + xtr);
        p[1] = static_cast<double>(pim + xti);
      }
      const double wt = wr;
      wr = static_cast<double>((xwr * xwpr - xwi * xwpi) + xwr);
      wi = static_cast<double>((xwi * xwpr + X(wt) * xwpi) + xwi);
    }
    mmax = istep;
  }

  if (direction < 0) {
    const X xn(n);
    for (int k = 0; k < n2; ++k) {
      d[k] = static_cast<double>(X(d[k]) / xn);
    }
  }
}

// Multiplies both parts of 0-based value v by the weight w.
template <typename X>
inline void ExactWeigh(double* d, int v, const X& w) {
  double* const p = d + 2 * v;
  p[0] = static_cast<double>(X(p[0]) * w);
  p[1] = static_cast<double>(X(p[1]) * w);
}

// Rises by 2/N per value from the first value to the two middle ones and
// falls back symmetrically; N = 1 is left unweighted.
template <typename X>
void ExactTriangle(double* d, int n) {
  const X xn(n);
  for (int k = 1; k <= n / 2; ++k) {
    const X w = X(k * 2) / xn;
    ExactWeigh(d, k - 1, w);
    ExactWeigh(d, n - k, w);
  }
}

// Weighs the N values of `d` by `window` in X: the triangle by its exact
// rule; the centred windows (cos², Gauss, Hamming, Blackman) by the N
// weights `centred()` returns (a pointer to X, called only for them); the
// rectangle, and a stored value outside the enumeration, not at all.
template <typename X, typename Centred>
void ExactApplyWindow(double* d, int n, TFastFourierWgtWin window, Centred centred) {
  switch (window) {
    case TFastFourierWgtWin::fwTriangle:
      ExactTriangle<X>(d, n);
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
  const X* const w = centred();
  for (int v = 0; v < n; ++v) {
    ExactWeigh(d, v, w[v]);
  }
}

}  // namespace orvake::fourier_detail
