#include "spectrum/BlockSpectrum.h"

#include <cstdint>
#include <string>

namespace orvake {

namespace {

constexpr int kZeroLine = 128;
// 1/128: one sample step of the unsigned 8-bit scale. A 32-bit product times
// a power of two, less 1, is exact in double: no rounding happens here, so
// double arithmetic gives the very values an extended evaluation would.
constexpr double kSampleScale = 0.0078125;

// s*g as the 32-bit product of the recording's integer arithmetic. A gain
// typed beyond 8,421,504 (or far below zero) would overflow 32 bits: the
// product is formed in 64 bits and wrapped modulo 2^32, which is what 32-bit
// two's-complement multiplication gives, without undefined behaviour.
std::int32_t ScaledSample(std::uint8_t s, int gain) {
  const std::int64_t wide = static_cast<std::int64_t>(s) * static_cast<std::int64_t>(gain);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

}  // namespace

double BlockSample(std::uint8_t s, int gain) {
  return static_cast<double>(ScaledSample(s, gain)) * kSampleScale - 1.0;
}

std::int32_t BlockLevel(std::span<const std::uint8_t> block, int n) {
  std::int64_t deviationSum = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t s = block[static_cast<std::size_t>(i)];
    deviationSum += s >= kZeroLine ? s - kZeroLine : kZeroLine - s;
  }
  // (sum * 100) / 16384, then / 2, in integer division truncating toward zero.
  return static_cast<std::int32_t>((deviationSum * 100 / 16384) / 2);
}

void AnalyseBlock(std::span<const std::uint8_t> block, int gain, TFastFourier& fft,
                  BlockSpectrum& out) {
  fft.ZeroData();
  const int n = fft.SpectrumSize();
  if (n > 0 && block.size() < static_cast<std::size_t>(n)) {
    throw BlockSizeError("Block of " + std::to_string(block.size()) +
                                " samples is shorter than the transform length " +
                                std::to_string(n));
  }
  // The real parts are written straight into the data, as SetRealValue(i, v)
  // for i = 1..N would; the imaginary parts stay 0 from ZeroData.
  const std::span<double> data = fft.Data();
  for (int i = 0; i < n && !data.empty(); ++i) {
    data[2 * static_cast<std::size_t>(i)] = BlockSample(block[static_cast<std::size_t>(i)], gain);
  }
  out.level = data.empty() ? 0 : BlockLevel(block, n);
  fft.WindowAndTransform();
  for (int j = 0; j < kPeakBins; ++j) {
    out.powers[static_cast<std::size_t>(j)] = fft.PowerAt(kFirstPeakBin + j);
  }
}

}  // namespace orvake
