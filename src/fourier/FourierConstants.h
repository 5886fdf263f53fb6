#pragma once

// Extended-precision constants shared by the transform and the weighting
// windows. They are long double literals on purpose: every expression that
// uses them is evaluated with a 64-bit mantissa and rounded once on storing.
namespace orvake::fourier_detail {

inline constexpr long double kPi = 3.141592653589793239L;
inline constexpr long double kTwoPi = 6.283185307179586477L;
inline constexpr long double kFourPi = 12.56637061435917295L;

}  // namespace orvake::fourier_detail
