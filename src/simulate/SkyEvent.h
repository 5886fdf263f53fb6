#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvake::simulate {

inline constexpr int kSkyRateHz = 8192;

// What a forward-scatter receiver hears besides its own noise.
enum class SkyClass {
  kUnderdense,  // a short ping: fast rise, exponential decay, at the carrier's tone
  kOverdense,   // a long echo with a plateau, fading and sometimes a drift
  kAircraft,    // a slowly drifting Doppler trace lasting minutes
  kImpulse,     // a broadband click shorter than a block (lightning, ignition)
  kCarrier,     // a steady or slowly drifting tone lasting minutes
};

// "underdense", "overdense", "aircraft", "impulse", "carrier".
std::string_view ClassName(SkyClass kind);
std::optional<SkyClass> ClassFromName(std::string_view name);

// One event of the sky. Times are in samples from the sky's first sample;
// amplitudes in steps of the unsigned 8-bit scale (a tone of amplitude A
// swings the samples by +-A around 128).
//
// A tonal event sounds at f(t) = toneHz + slopeHzPerS*t + curveHzPerS2*t*t,
// t in seconds from the start of its body (after the head echo, if any).
struct SkyEvent {
  SkyClass kind = SkyClass::kUnderdense;
  std::int64_t startSample = 0;  // first sample (of the head echo, if any)
  std::int64_t lengthSamples = 0;
  double amplitude = 0.0;  // the envelope's peak
  double toneHz = 0.0;
  double slopeHzPerS = 0.0;
  double curveHzPerS2 = 0.0;
  double phase = 0.0;  // radians at the body's start
  // Envelope: rise and decay time constants and the plateau's end (s, from
  // the body's start); their use depends on the class.
  double riseS = 0.0;
  double decayS = 0.0;
  double plateauS = 0.0;
  // Slow fading: the amplitude times 1 + depth*sin(2*pi*t/period + phase).
  double fadeDepth = 0.0;
  double fadePeriodS = 1.0;
  double fadePhase = 0.0;
  // Head echo of an underdense meteor: a tone sweeping from toneHz +
  // headOffsetHz down to toneHz over headS seconds before the trail.
  double headS = 0.0;
  double headOffsetHz = 0.0;
  double headAmplitude = 0.0;
  // The click's own noise.
  std::uint64_t noiseKey = 0;

  std::int64_t EndSample() const { return startSample + lengthSamples; }
};

// Adds the event's samples (as deviations from 128, unrounded) to `out`,
// which holds samples [first, first + out.size()) of the sky. Samples outside
// the event are left alone.
void AddEvent(const SkyEvent& event, std::int64_t first, std::span<double> out);

}  // namespace orvake::simulate
