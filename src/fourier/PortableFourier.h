#pragma once

#include <span>

#include "fourier/Ext64.h"
#include "fourier/TFastFourier.h"

// TFastFourier's arithmetic in the software extended type Ext64, for
// platforms whose long double is not the x87 format. Built on every platform
// (x86-64 too, where tests hold it against the long double code bit for bit).
//
// The transcendental values (the sines of the butterfly stages, the cosines
// and exponentials of the windows) are those glibc's sinl, cosl and expl give
// on x86-64, taken from tables generated there (FourierTables.h): the stage
// sines of directions +1 and -1 for every size, and the four centred windows
// for N = 4096, the size the programs use. Anything else (another direction,
// a centred window at another size) is computed through the platform's
// long double sinl, cosl and expl, rounded to Ext64: close, but NOT guaranteed identical to the
// x86-64 result.
namespace orvake::portable {

// As TFastFourier::RunFFT on `data` (2N doubles, N a power of two).
void RunFFT(std::span<double> data, int direction);

// As TFastFourier::PowerAt (bin 0..N/2; the caller checks the range).
double PowerAt(std::span<const double> data, int bin);

// As TFastFourier's weighting before the transform.
void ApplyWindow(std::span<double> data, TFastFourierWgtWin window);

}  // namespace orvake::portable
