#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "error/Error.h"
#include "fourier/TFastFourier.h"

namespace orvake {

inline constexpr int kSampleRateHz = 8192;
inline constexpr int kBlockSamples = 4096;
inline constexpr int kFirstPeakBin = 280;  // 560 Hz
inline constexpr int kPeakBins = 321;      // bins 280..600, 560..1200 Hz

// What one block gives the rest of the road.
struct BlockSpectrum {
  std::int32_t level = 0;                  // signal level, 0..1600
  std::array<double, kPeakBins> powers{};  // PowerAt(280 + j)
};

// Sample `s` as the analysis loads it: s*gain/128 - 1, the product formed as
// 32-bit integer arithmetic (wrapping). Exact in double.
double BlockSample(std::uint8_t s, int gain);

// The signal level of the first `n` samples of `block`: the sum of |s - 128|,
// times 100 / 16384, / 2 (integer division, truncating).
std::int32_t BlockLevel(std::span<const std::uint8_t> block, int n);

// A block shorter than the transform it is analysed with.
class BlockSizeError : public Error {
 public:
  using Error::Error;
};

// The pure half of the block road: ZeroData, each sample s scaled to
// s*gain/128 - 1 into SetRealValue, the deviation sum and signal level,
// WindowAndTransform, PowerAt(280..600). Reads N from fft.SpectrumSize() and
// the first N bytes of `block` (a shorter block throws BlockSizeError;
// a gain product beyond 32 bits wraps as 32-bit arithmetic). Touches nothing
// but `fft` and `out`, so blocks may be analysed on several threads, one
// TFastFourier each.
void AnalyseBlock(std::span<const std::uint8_t> block, int gain, TFastFourier& fft,
                  BlockSpectrum& out);

}  // namespace orvake
