#pragma once

#include <span>

#include "fourier/Ext64.h"
#include "fourier/TFastFourier.h"

// TFastFourier's arithmetic in the software extended type Ext64, for
// platforms whose long double is not the x87 format. Built on every platform
// (x86-64 too, where tests hold it against the long double code bit for bit).
// The transcendental values are the correctly rounded ones that the long
// double code uses too (FourierTrig.h), so every size, direction and window
// gives the same bits as x86-64.
namespace orvake::portable {

// As TFastFourier::RunFFT on `data` (2N doubles, N a power of two).
void RunFFT(std::span<double> data, int direction);

// As TFastFourier::PowerAt (bin 0..N/2; the caller checks the range).
double PowerAt(std::span<const double> data, int bin);

// As TFastFourier's weighting before the transform.
void ApplyWindow(std::span<double> data, TFastFourierWgtWin window);

}  // namespace orvake::portable
