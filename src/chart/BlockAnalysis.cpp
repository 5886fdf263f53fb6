/*
 * Analyses one block by the certified fast transform where the build enables it and it succeeds,
 * else by AnalyseBlock.
 */
#include "chart/BlockAnalysis.h"

#if ORVAKE_LIVE_CERTIFIED
#include "analysis/CertifiedAnalysis.h"
#endif

namespace orvake {

void AnalyseRoadBlock(std::span<const std::uint8_t> block, int gain, int thresholdDb,
                      TFastFourier& fft, BlockSpectrum& out) {
#if ORVAKE_LIVE_CERTIFIED
  // The size is tested first, so an fft set to another size goes straight to AnalyseBlock.
  if (fft.SpectrumSize() == kBlockSamples && AnalyseCertifiedBlock(block, gain, thresholdDb, out)) {
    return;
  }
#else
  (void)thresholdDb;  // every block takes the exact transform here
#endif
  AnalyseBlock(block, gain, fft, out);
}

}  // namespace orvake
