#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "simulate/SkyEvent.h"

namespace orvake::simulate {

// The audio tone of the transmitter's carrier as the receiver hears it: the
// middle of the default echo band (800-1000 Hz).
inline constexpr double kEchoToneHz = 900.0;
// Samples of one hour: the sky is planned an hour at a time.
inline constexpr std::int64_t kHourSamples = 3600LL * kSkyRateHz;

struct SkyOptions {
  std::uint64_t seed = 1;
  // Receiver noise: the mean level of one 2 Hz bin, in dB on the chart's
  // scale at gain 15 (the echo threshold is 10 dB). Unset: no noise at all.
  std::optional<double> noiseDb = -3.0;
  // Local solar hour at the first sample (0 to 24): drives the diurnal cycle.
  double startLocalHour = 0.0;
  // Meteors of a shower per hour, of every amplitude (0: none). The shower's
  // radiant is taken as up all night.
  double showerPerHour = 0.0;
  // Samples in all; 0 for a sky without end (live). Events that would not
  // end within it are left out.
  std::int64_t lengthSamples = 0;
  // Starts the sky with a bright shower meteor a few seconds in, so a
  // live demonstration shows an echo at once.
  bool openingMeteor = false;
};

// Sporadic meteors per hour, of every amplitude, averaged over the day.
inline constexpr double kSporadicPerHour = 80.0;
// The diurnal cycle's relative amplitude: 1.6 times the mean at 06 h local,
// 0.4 times at 18 h.
inline constexpr double kDiurnalAmplitude = 0.6;
inline constexpr double kDiurnalPeakHour = 6.0;
// Mass indices: N(> amplitude) goes as amplitude^(1 - s) for underdense trails.
inline constexpr double kSporadicMassIndex = 2.0;
inline constexpr double kShowerMassIndex = 1.7;
// Amplitudes are drawn from this level (dB of a steady tone on a bin) up, and
// capped where the 8-bit samples would clip.
inline constexpr double kFaintestDb = 10.0;
inline constexpr double kBrightestDb = 44.0;
// A meteor at least this bright leaves an overdense trail.
inline constexpr double kOverdenseDb = 32.0;
inline constexpr double kAircraftPerHour = 2.0;
inline constexpr double kImpulsePerHour = 30.0;
inline constexpr double kCarrierPerHour = 0.5;

// The amplitude, in 8-bit steps, of a steady tone on a bin that reads `db` on
// the chart's scale at gain 15: power = (15*A/128)^2 * 4096/2, level =
// 10*log10(power/10).
double ToneAmplitude(double db);
// The diurnal factor at a local solar hour (mean 1 over a day).
double DiurnalFactor(double localHour);
// The standard deviation, in 8-bit steps, of white noise at `noiseDb`.
double NoiseSigma(double noiseDb);

// The sky: events planned an hour at a time from the seed alone, so that any
// stretch can be rendered on its own and the same seed gives the same bytes.
class Sky {
 public:
  explicit Sky(const SkyOptions& options);

  const SkyOptions& Options() const { return options_; }

  // The events that start in [first, first + count) samples, in order of
  // their start.
  std::vector<SkyEvent> EventsStartingIn(std::int64_t first, std::int64_t count);

  // Samples [first, first + out.size()) as the receiver's sound card gives
  // them: unsigned 8-bit, 128 the zero line, clipped to 0..255.
  void Render(std::int64_t first, std::span<std::uint8_t> out);

 private:
  const std::vector<SkyEvent>& Hour(std::int64_t hour);
  std::vector<SkyEvent> PlanHour(std::int64_t hour) const;
  double MeteorRate(double seconds) const;

  SkyOptions options_;
  std::map<std::int64_t, std::vector<SkyEvent>> hours_;
  std::vector<double> mix_;
};

}  // namespace orvake::simulate
