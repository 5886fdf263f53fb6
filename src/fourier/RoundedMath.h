#pragma once

#include "fourier/Ext64.h"

// The transcendental values of the exact arithmetic: the function's
// mathematical value at an extended argument, correctly rounded to nearest
// (ties to even) to the extended format's 64-bit mantissa. Computed by MPFR,
// so every processor gives the same bits; the platform's sinl, cosl, expl and
// logl are never used, since on x86-64 they run x87 instructions whose last
// bits differ between processor makers.
//
// Each call costs a few microseconds: callers compute the values they need
// once (per transform size, per window) and keep them.
//
// The results handled are those of the normal extended range; infinite
// arguments give what the function's limit is (exp(-inf) = 0, log(+inf) =
// +inf, sin(+-inf) and cos(+-inf) are not defined and throw).
namespace orvake {

Ext64 RoundedSin(const Ext64& x);
Ext64 RoundedCos(const Ext64& x);
Ext64 RoundedExp(const Ext64& x);
// Natural logarithm of x > 0; x <= 0 throws std::domain_error.
Ext64 RoundedLog(const Ext64& x);

}  // namespace orvake
