/*
 * Measures how strong one event would appear by itself. MeasureEvent renders the event into a
 * buffer widened to whole block pairs, transforms it block by block, and keeps two separate
 * maxima: the strongest power inside the truth band, which gives the level, and the strongest
 * chart bin, which gives the frequency.
 */
#include "simulate/Truth.h"

#include <algorithm>
#include <vector>

#include "spectrum/BlockSpectrum.h"
#include "spectrum/EchoLevel.h"
#include "fourier/TFastFourier.h"

namespace orvake::simulate {

namespace {

constexpr double kGain = 15.0;
constexpr double kSampleScale = 1.0 / 128.0;
constexpr std::int64_t kPairSamples = 2 * kBlockSamples;

}  // namespace

TruthLevel MeasureEvent(const SkyEvent& event) {
  // The start rounds down and the end rounds up to the pair grid counted from sample 0; an end
  // already on the grid adds no further pair.
  const std::int64_t first = event.startSample / kPairSamples * kPairSamples;
  const std::int64_t last = (event.EndSample() + kPairSamples - 1) / kPairSamples * kPairSamples;
  std::vector<double> sound(static_cast<std::size_t>(last - first), 0.0);
  AddEvent(event, first, sound);

  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  fft.SetWeightingWindow(TFastFourierWgtWin::fwRectangle);
  const int lo = BandIndex(kTruthBandLowHz);
  const int hi = BandIndex(kTruthBandHighHz);

  TruthLevel truth;
  // Powers are not negative, so starting at -1 lets the first one, even 0, set the results.
  double bestBand = -1.0;
  double bestChart = -1.0;
  for (std::int64_t pair = first; pair < last; pair += kPairSamples) {
    double bandMaximum = 0.0;
    for (std::int64_t block = pair; block < pair + kPairSamples; block += kBlockSamples) {
      fft.ZeroData();
      const auto data = fft.Data();
      for (int i = 0; i < kBlockSamples; ++i) {
        // The road's sample s*g/128 - 1 without the offset, which only
        // reaches bin 0.
        data[2 * static_cast<std::size_t>(i)] =
            sound[static_cast<std::size_t>(block - first + i)] * kGain * kSampleScale;
      }
      fft.WindowAndTransform();
      for (int j = 0; j < kPeakBins; ++j) {
        const double p = fft.PowerAt(kFirstPeakBin + j);
        if (j >= lo && j <= hi) {
          bandMaximum = std::max(bandMaximum, p);
        }
        if (p > bestChart) {
          bestChart = p;
          truth.peakHz = kChartBaseHz + kHzPerBin * j;
        }
      }
    }
    if (bandMaximum > bestBand) {
      bestBand = bandMaximum;
      truth.peakDb = BandLevel(bandMaximum);
    }
  }
  return truth;
}

}  // namespace orvake::simulate
