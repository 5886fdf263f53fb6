#pragma once

#include <cstdint>
#include <span>

#include "fourier/TFastFourier.h"
#include "spectrum/BlockSpectrum.h"

namespace orvake {

// The block road's analysis. Where long double is the x87 format (x86-64)
// this is AnalyseBlock. Elsewhere the exact transform runs in software, which
// costs far more CPU: the road first tries the certified fast transform
// (analysis/CertifiedAnalysis.h) and keeps its powers when they give the
// very same colours, levels and counts, and falls back to AnalyseBlock when
// they might not (echo seconds, those reaching the detector's `thresholdDb`,
// among them). `fft` is left untouched when the fast powers are kept.
void AnalyseRoadBlock(std::span<const std::uint8_t> block, int gain, int thresholdDb,
                      TFastFourier& fft, BlockSpectrum& out);

}  // namespace orvake
