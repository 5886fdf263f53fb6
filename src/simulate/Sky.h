#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "simulate/SkyEvent.h"

namespace orvake::simulate {

// The audio tone of the transmitter's carrier as the receiver hears it by
// default: the middle of the default echo band (800-1000 Hz).
inline constexpr double kEchoToneHz = 900.0;
// The tones --carrier-hz accepts: the meteors and their Doppler stay within
// what the receiver passes.
inline constexpr double kCarrierLowHz = 300.0;
inline constexpr double kCarrierHighHz = 2700.0;
// Samples of one hour: the sky is planned an hour at a time.
inline constexpr std::int64_t kHourSamples = 3600LL * kSkyRateHz;

struct SkyOptions {
  std::uint64_t seed = 1;
  // Receiver noise: the mean level of one 2 Hz bin, in dB on the chart's
  // scale at gain 15 (the echo threshold is 10 dB). Unset: no noise at all.
  std::optional<double> noiseDb = -3.0;
  // Local solar hour at the first sample (0 to 24): drives the diurnal cycle.
  double startLocalHour = 0.0;
  // The transmitter's tone before its drift (kCarrierLowHz to kCarrierHighHz).
  double carrierHz = kEchoToneHz;
  // Meteors of a shower per hour, of every amplitude (0: none), at its peak
  // with its radiant overhead.
  double showerPerHour = 0.0;
  // The peak, in seconds from the first sample (before it, after it, or
  // within); unset: the shower keeps its peak activity all along. The
  // activity falls to half `showerWidthHours / 2` either side of the peak,
  // exponentially: rate * 2^(-2|t - peak| / width).
  std::optional<double> showerPeakS;
  double showerWidthHours = 24.0;  // > 0
  // Whether the rate follows the sine of the radiant's elevation (the
  // radiant of kRadiant*, below the horizon: no shower meteors); otherwise
  // the radiant is taken as overhead all along.
  bool showerRadiantMoves = false;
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
// An overdense trail at the limit lasts about kOverdenseLengthS; the length
// goes as the line density (N(> T) ~ T^(1 - s)) up to kOverdenseMaxS, where
// the line densities end (no pile-up at a cap).
inline constexpr double kOverdenseLengthS = 1.0;
inline constexpr double kOverdenseMaxS = 300.0;
inline constexpr double kAircraftPerHour = 2.0;
inline constexpr double kImpulsePerHour = 30.0;  // single clicks
inline constexpr double kFencePerHour = 0.2;
inline constexpr double kBuzzPerHour = 0.2;
inline constexpr double kCarrierPerHour = 0.5;
// A Geminid-like radiant seen from mid-northern latitudes: it crosses the
// meridian at kRadiantTransitHour local and sets for some five hours around
// local noon.
inline constexpr double kRadiantLatitudeDeg = 50.0;
inline constexpr double kRadiantDeclinationDeg = 33.0;
inline constexpr double kRadiantTransitHour = 2.0;
// The slow drifts, each a pair of sines with amplitudes and periods drawn
// from the seed: the noise floor by up to a few dB over hours, the
// transmitter's tone by a few Hz.
inline constexpr double kNoiseDriftMaxDb = 2.6;
inline constexpr double kCarrierDriftMaxHz = 4.0;

// The amplitude, in 8-bit steps, of a steady tone on a bin that reads `db` on
// the chart's scale at gain 15: power = (15*A/128)^2 * 4096/2, level =
// 10*log10(power/10).
double ToneAmplitude(double db);
// The diurnal factor at a local solar hour (mean 1 over a day).
double DiurnalFactor(double localHour);
// The sine of the kRadiant* radiant's elevation at a local solar hour
// (negative: below the horizon).
double RadiantSineElevation(double localHour);
// The standard deviation, in 8-bit steps, of white noise at `noiseDb`.
double NoiseSigma(double noiseDb);

// The sky: events planned an hour at a time from the seed alone, so that any
// stretch can be rendered on its own and the same seed gives the same bytes.
class Sky {
 public:
  explicit Sky(const SkyOptions& options);

  const SkyOptions& Options() const { return options_; }

  // The transmitter's tone at `seconds` from the first sample, drift and all.
  double CarrierHzAt(double seconds) const;
  // The noise floor's offset from noiseDb at `seconds`, in dB (within
  // +-kNoiseDriftMaxDb).
  double NoiseDriftDb(double seconds) const;
  // Meteors of the shower per hour at `seconds`: its activity and radiant.
  double ShowerRate(double seconds) const;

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
  double NoiseFactorAtKnot(std::int64_t knot) const;

  struct Drift {
    double amplitude[2];
    double periodS[2];
    double phase[2];
    double At(double seconds) const;
  };

  SkyOptions options_;
  Drift noiseDrift_{};
  Drift carrierDrift_{};
  std::map<std::int64_t, std::vector<SkyEvent>> hours_;
  std::vector<double> mix_;
};

}  // namespace orvake::simulate
