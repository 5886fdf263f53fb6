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
  kAircraft,    // a Doppler trace curving through the pass, lasting minutes
  kImpulse,     // broadband clicks: a single one (lightning, ignition) or a
                // train (an electric fence, a power line's buzz)
  kCarrier,     // a steady or slowly drifting tone lasting minutes
};

// "underdense", "overdense", "aircraft", "impulse", "carrier".
std::string_view ClassName(SkyClass kind);
std::optional<SkyClass> ClassFromName(std::string_view name);

// How an impulse event repeats.
enum class ImpulseKind {
  kClick,  // one burst, 3 ms to 0.3 s
  kFence,  // an electric fence's clicks, about one a second, for minutes
  kBuzz,   // a power line's arcing: a click every half cycle of the mains
};

// One event of the sky. Times are in samples from the sky's first sample;
// amplitudes in steps of the unsigned 8-bit scale (a tone of amplitude A
// swings the samples by +-A around 128).
//
// A tonal event sounds at f(t) = toneHz + slopeHzPerS*t + curveHzPerS2*t*t
// - passDopplerHz*(t - passCentreS)/sqrt((t - passCentreS)^2 + passTimeS^2),
// t in seconds from the start of its body (after the head echo, if any): the
// last term is the Doppler of a straight pass, closest at passCentreS.
struct SkyEvent {
  SkyClass kind = SkyClass::kUnderdense;
  std::int64_t startSample = 0;  // first sample (of the head echo, if any)
  std::int64_t lengthSamples = 0;
  double amplitude = 0.0;  // the envelope's peak
  double toneHz = 0.0;
  double slopeHzPerS = 0.0;
  double curveHzPerS2 = 0.0;
  double passDopplerHz = 0.0;
  double passCentreS = 0.0;
  double passTimeS = 1.0;  // > 0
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
  // Head echo of an underdense meteor: a tone sweeping linearly from toneHz
  // + headOffsetHz to toneHz over headS seconds before the trail, heard
  // through the receiver's audio passband (kPassbandLowHz-kPassbandHighHz).
  double headS = 0.0;
  double headOffsetHz = 0.0;
  double headAmplitude = 0.0;
  // Impulses: the noise of each click, and for a train its period and the
  // length of one click (a single click lasts the whole event).
  ImpulseKind impulse = ImpulseKind::kClick;
  std::uint64_t noiseKey = 0;
  double trainPeriodS = 1.0;
  double clickS = 0.0;

  std::int64_t EndSample() const { return startSample + lengthSamples; }
};

// The event's kind within its class, for the truth table: "click", "fence"
// or "buzz" for an impulse, "head" for an underdense meteor with a head
// echo, empty otherwise.
std::string_view KindName(const SkyEvent& event);

// The audio passband of an SSB receiver: a head echo's tone is heard at full
// strength within it and fades to nothing over 200 Hz beyond either edge.
inline constexpr double kPassbandLowHz = 300.0;
inline constexpr double kPassbandHighHz = 3000.0;
inline constexpr double kPassbandEdgeHz = 200.0;

// The body's tone at t seconds from the body's start (the formula above).
double ToneHzAt(const SkyEvent& event, double t);

// Adds the event's samples (as deviations from 128, unrounded) to `out`,
// which holds samples [first, first + out.size()) of the sky. Samples outside
// the event are left alone.
void AddEvent(const SkyEvent& event, std::int64_t first, std::span<double> out);

}  // namespace orvake::simulate
