#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "error/Error.h"
#include "receiver/IqReceiver.h"

namespace orvake {

// The inverse of IqReceiver, for simulated skies: the recording's audio
// (unsigned 8-bit, 8192 samples/s) as the I/Q a receiver tuned below the
// transmitter would deliver. The audio becomes its upper sideband (its
// analytic signal, by liquid-dsp's Hilbert transform), is resampled to
// `rateHz` (liquid-dsp's multi-stage resampler) and moved up by
// `offsetHz` plus `driftHzPerHour` times the hours since the first sample,
// so that IqReceiver with shift S gives back the audio moved by
// offset - S. Its scale is IqReceiver's inverse: received at the right
// shift, the audio comes back at its own level.
class AudioToIq {
 public:
  AudioToIq(IqLayout layout, int rateHz, double offsetHz, double driftHzPerHour);
  ~AudioToIq();
  AudioToIq(const AudioToIq&) = delete;
  AudioToIq& operator=(const AudioToIq&) = delete;

  // Appends the I/Q of the next audio samples to `out`.
  void Put(std::span<const std::uint8_t> audio, std::string& out);
  // The offset at the next sample, drift and all.
  double OffsetHzNow() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvake
