#pragma once

// Straightforward reference versions, kept apart from the component's code,
// of the transform and the weighting windows: 1-based arrays (element 0
// unused), one variable per quantity of the textbook formulas, every stored
// value a double assigned from a long double expression, every sine, cosine
// and exponential correctly rounded to long double by MPFR (its own calls,
// apart from the component's). The component must give the same bits.

#include <mpfr.h>

#include <cmath>
#include <utility>
#include <vector>

namespace fourier_test {

// f(x) correctly rounded to nearest to a 64-bit mantissa, x exact.
inline long double Rounded64(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), long double x) {
  mpfr_t a;
  mpfr_t r;
  mpfr_init2(a, 113);
  mpfr_init2(r, 64);
  mpfr_set_ld(a, x, MPFR_RNDN);
  f(r, a, MPFR_RNDN);
  const long double v = mpfr_get_ld(r, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(r);
  return v;
}
inline long double RefSin(long double x) { return Rounded64(mpfr_sin, x); }
inline long double RefCos(long double x) { return Rounded64(mpfr_cos, x); }
inline long double RefExp(long double x) { return Rounded64(mpfr_exp, x); }

// d[1..2N] holds N complex values, real part first.
inline void ReferenceTransform(std::vector<double>& d, int nn, int direction) {
  const int n = 2 * nn;
  int j = 1;
  for (int i = 1; i <= n - 1; i += 2) {
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    int m = nn;
    while (m >= 2 && j > m) {
      j = j - m;
      m = m / 2;
    }
    j = j + m;
  }
  int mmax = 2;
  while (n > mmax) {
    const int istep = 2 * mmax;
    const double theta = static_cast<long double>(direction) * 6.283185307179586477L / mmax;
    const long double sineHalf = RefSin(static_cast<long double>(theta) / 2.0L);
    const double wpr = -2.0L * (sineHalf * sineHalf);
    const double wpi = RefSin(static_cast<long double>(theta));
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 1; m <= mmax - 1; m += 2) {
      for (int i = m; i <= n; i += istep) {
        j = i + mmax;
        const double tr =
            static_cast<long double>(wr) * d[j] - static_cast<long double>(wi) * d[j + 1];
        const double ti =
            static_cast<long double>(wr) * d[j + 1] + static_cast<long double>(wi) * d[j];
        d[j] = static_cast<long double>(d[i]) - tr;
        d[j + 1] = static_cast<long double>(d[i + 1]) - ti;
        d[i] = static_cast<long double>(d[i]) + tr;
        d[i + 1] = static_cast<long double>(d[i + 1]) + ti;
      }
      const double wt = wr;
      wr = (static_cast<long double>(wr) * wpr - static_cast<long double>(wi) * wpi) + wr;
      wi = (static_cast<long double>(wi) * wpr + static_cast<long double>(wt) * wpi) + wi;
    }
    mmax = istep;
  }
  if (direction < 0) {
    for (int k = 1; k <= n; ++k) {
      d[k] = static_cast<long double>(d[k]) / nn;
    }
  }
}

// Window numbers as in TFastFourierWgtWin: 1 triangle, 2 cos², 3 Gauss,
// 4 Hamming, 5 Blackman; anything else weighs nothing.
inline void ReferenceWindow(std::vector<double>& d, int nn, int window) {
  const long double pi = 3.141592653589793239L;
  const long double twoPi = 6.283185307179586477L;
  const long double fourPi = 12.56637061435917295L;
  const long double c = nn * 0.5L;
  auto weigh = [&d](int k, long double w) {
    d[2 * k - 1] = d[2 * k - 1] * w;
    d[2 * k] = d[2 * k] * w;
  };
  if (window == 1) {
    for (int k = 1; k <= nn / 2; ++k) {
      const long double w = static_cast<long double>(k * 2) / nn;
      weigh(k, w);
      weigh(nn + 1 - k, w);
    }
    return;
  }
  if (window < 2 || window > 5) {
    return;
  }
  for (int k = 1; k <= nn; ++k) {
    long double w = 0.0L;
    if (window == 2) {
      const long double cosine = RefCos(pi * (k - c) / nn);
      w = cosine * cosine;
    } else if (window == 3) {
      long double x = (k - c) * 3;
      x = x / nn;
      x = x * 2;
      w = RefExp(x * x * -0.5L);
    } else if (window == 4) {
      w = RefCos(twoPi * (k - c) / nn) * 0.456521739L + 0.543478261L;
    } else {
      w = RefCos(twoPi * (k - c) / nn) * 0.49656L + 0.42659L;
      w = w + RefCos(fourPi * (k - c) / nn) * 0.076848L;
    }
    weigh(k, w);
  }
}

}  // namespace fourier_test
