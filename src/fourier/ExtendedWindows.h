#pragma once

#include <cmath>

#include "fourier/FourierConstants.h"

// The weights of the four centred windows in long double, evaluated in the
// order the formula is written. On x86-64 the transform weighs with these
// directly; the table generator evaluates them there once for the sizes the
// programs use, so that other platforms get the very same weights.
namespace orvake::fourier_detail {

inline long double Cos2Weight(long double dk, int n) {
  const long double v = cosl(kPi * dk / n);
  return v * v;
}

inline long double GaussWeight(long double dk, int n) {
  const long double x = ((dk * 3) / n) * 2;
  return expl(x * x * -0.5L);
}

inline long double HammingWeight(long double dk, int n) {
  return cosl(kTwoPi * dk / n) * 0.456521739L + 0.543478261L;
}

inline long double BlackmanWeight(long double dk, int n) {
  return (cosl(kTwoPi * dk / n) * 0.49656L + 0.42659L) + cosl(kFourPi * dk / n) * 0.076848L;
}

// The two sines of a butterfly stage with angle step theta:
// sin(theta / 2) and sin(theta), both kept extended.
inline void StageSinesLd(double theta, long double& halfSine, long double& sine) {
  halfSine = sinl(static_cast<long double>(theta) / 2);
  sine = sinl(static_cast<long double>(theta));
}

}  // namespace orvake::fourier_detail
