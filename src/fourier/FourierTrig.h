#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "fourier/Ext64.h"
#include "fourier/TFastFourier.h"

// The transcendental values of the transform, shared by the long double code
// (x86-64) and the software extended code (everywhere): each is correctly
// rounded to the extended format (RoundedMath.h), so both codes, and every
// processor, use the very same bits. They are computed once and kept.
namespace orvake::fourier_detail {

// sin(theta / 2) and sin(theta) of one butterfly stage with angle step theta
// (a double, as the transform stores it). The steps of directions +1 and -1
// (every size up to 2^24) are computed once per process; any other is
// computed on each call.
std::pair<Ext64, Ext64> StageSines(double theta);

// The weights of a centred window (cos², Gauss, Hamming, Blackman) for N
// values: entry k-1 is the weight of 1-based value k, evaluated from its
// formula in extended precision with k - N/2 as the formula's argument. The
// long double copy is filled where long double is the extended format.
struct WindowWeights {
  TFastFourierWgtWin window;
  int n;
  std::vector<Ext64> extended;
  std::vector<long double> native;
};

// The weights of `window` (one of the four centred windows) at size n. Sizes
// up to 65,536 are kept for the life of the process and shared; larger ones
// live as long as their holders. Thread-safe.
std::shared_ptr<const WindowWeights> CentredWindowWeights(TFastFourierWgtWin window, int n);

}  // namespace orvake::fourier_detail
