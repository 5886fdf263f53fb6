#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "clips/SampleBuffer.h"

namespace orvake::clips {

// An echo's onset as its clip shows it.
struct Onset {
  Instant at{};          // where the echo's tone first rises out of the noise
  double errorMs = 0.0;  // the measurement's own uncertainty (one sigma)
  double toneHz = 0.0;   // the tone the envelope was taken at
  double snrDb = 0.0;    // the envelope's peak over the noise, in power
};

// How far before the start of its threshold second an echo's onset is
// looked for; the noise is measured before that.
inline constexpr double kOnsetLookBackS = 1.0;
// The envelope's peak must stand this far over the noise for an onset.
inline constexpr double kOnsetMinSnrDb = 10.0;

// The onset of the echo whose threshold second begins at `echoStart`, from
// its clip (unsigned 8-bit at kClipRateHz, samples[0] taken at
// `firstSample`) and the echo band [bandLowHz, bandHighHz].
//
// The echo's tone is the frequency within the band that gained most power
// in the threshold second over the second before the look-back. The clip is
// mixed down at that tone and smoothed by a symmetric kernel, so the
// envelope is not delayed: the narrowest of 6 to 47 ms either side whose
// envelope stands clearly over the noise, a faint echo trading sharpness for
// strength. The envelope's rising edge is then fitted by a rise
// (1 - exp(-t/tau)) beginning at the onset, seen through the same kernel,
// over a range of tau from a step to 160 ms. Nothing when the clip holds no
// edge that stands kOnsetMinSnrDb over the noise within kOnsetLookBackS
// before to one second after `echoStart`.
std::optional<Onset> EstimateOnset(std::span<const std::uint8_t> samples, Instant firstSample,
                                   Instant echoStart, int bandLowHz, int bandHighHz);

}  // namespace orvake::clips
