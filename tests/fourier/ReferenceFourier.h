#pragma once

// Straightforward reference versions, kept apart from the component's code,
// of the transform and the weighting windows: 1-based arrays (element 0
// unused), one variable per quantity of the textbook formulas, every stored
// value a double assigned from a long double expression. The component must
// give the same bits.

#include <cmath>
#include <utility>
#include <vector>

namespace fourier_test {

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
    const long double sineHalf = sinl(static_cast<long double>(theta) / 2.0L);
    const double wpr = -2.0L * (sineHalf * sineHalf);
    const double wpi = sinl(static_cast<long double>(theta));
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
      const long double cosine = cosl(pi * (k - c) / nn);
      w = cosine * cosine;
    } else if (window == 3) {
      long double x = (k - c) * 3;
      x = x / nn;
      x = x * 2;
      w = expl(x * x * -0.5L);
    } else if (window == 4) {
      w = cosl(twoPi * (k - c) / nn) * 0.456521739L + 0.543478261L;
    } else {
      w = cosl(twoPi * (k - c) / nn) * 0.49656L + 0.42659L;
      w = w + cosl(fourPi * (k - c) / nn) * 0.076848L;
    }
    weigh(k, w);
  }
}

}  // namespace fourier_test
