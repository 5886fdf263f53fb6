/*
 * Adds one event's sound to a buffer holding any stretch of the sky. AddEvent cuts the event to
 * the buffer, then gives each sample either the head echo's sweep or the body: Envelope times a
 * drifting sine, or times keyed noise for a click. Each value follows from the event and the
 * sample's place in it alone, so rendering in pieces needs no state carried over. One name table
 * serves both lookups.
 */
#include "simulate/SkyEvent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "simulate/SkyRandom.h"

namespace orvake::simulate {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The on and off ramps of a carrier, in seconds: a switched tone, not a click.
constexpr double kCarrierRampS = 1.0;

// Indexed by the enumerator's value, so the order must stay that of SkyClass.
constexpr std::array<std::string_view, 5> kNames = {"underdense", "overdense", "aircraft",
                                                    "impulse", "carrier"};

double Fading(const SkyEvent& e, double t) {
  return 1.0 + e.fadeDepth * std::sin(kTwoPi * t / e.fadePeriodS + e.fadePhase);
}

// The body's envelope at t seconds from its start (0 at and after its end).
double Envelope(const SkyEvent& e, double t, double bodyS) {
  switch (e.kind) {
    case SkyClass::kUnderdense:
      return (1.0 - std::exp(-t / e.riseS)) * std::exp(-t / e.decayS);
    case SkyClass::kOverdense: {
      const double rise = 1.0 - std::exp(-t / e.riseS);
      const double fall = t < e.plateauS ? 1.0 : std::exp(-(t - e.plateauS) / e.decayS);
      // Dividing by 1 + depth keeps the product from exceeding 1: at depth 0.5 the fading runs
      // from 0.5 to 1.5, and the quotient from 1/3 to 1.
      return rise * fall * Fading(e, t) / (1.0 + e.fadeDepth);
    }
    case SkyClass::kAircraft:
      return std::sin(std::numbers::pi * t / bodyS) * Fading(e, t) / (1.0 + e.fadeDepth);
    case SkyClass::kCarrier:
      return std::clamp(std::min(t, bodyS - t) / kCarrierRampS, 0.0, 1.0);
    case SkyClass::kImpulse:
      return std::exp(-t / e.decayS);
  }
  return 0.0;
}

}  // namespace

std::string_view ClassName(SkyClass kind) {
  return kNames[static_cast<std::size_t>(kind)];
}

std::optional<SkyClass> ClassFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      return static_cast<SkyClass>(i);
    }
  }
  return std::nullopt;
}

void AddEvent(const SkyEvent& e, std::int64_t first, std::span<double> out) {
  const std::int64_t last = first + static_cast<std::int64_t>(out.size());
  const std::int64_t from = std::max(first, e.startSample);
  // An event wholly outside the buffer gives to <= from, and the loop does not run.
  const std::int64_t to = std::min(last, e.EndSample());
  // With headS 0 this is 0, so the branch that divides by headS is never entered.
  const std::int64_t headSamples = std::llround(e.headS * kSkyRateHz);
  const double bodyS = static_cast<double>(e.lengthSamples - headSamples) / kSkyRateHz;
  for (std::int64_t n = from; n < to; ++n) {
    double& sample = out[static_cast<std::size_t>(n - first)];
    const std::int64_t k = n - e.startSample;
    if (k < headSamples) {
      // The head echo sweeps down to the trail's tone as the meteor slows.
      const double th = static_cast<double>(k) / kSkyRateHz;
      // The integral of a frequency falling linearly from toneHz + headOffsetHz to toneHz at th =
      // headS, which is why the squared term is halved.
      const double phase =
          kTwoPi * ((e.toneHz + e.headOffsetHz) * th - e.headOffsetHz * th * th / (2.0 * e.headS));
      sample += e.headAmplitude * std::sin(std::numbers::pi * th / e.headS) * std::sin(phase);
      continue;
    }
    const double t = static_cast<double>(k - headSamples) / kSkyRateHz;
    const double envelope = e.amplitude * Envelope(e, t, bodyS);
    if (e.kind == SkyClass::kImpulse) {
      // Keyed by the offset within the event, not within the buffer, so a click split between two
      // calls keeps its noise.
      sample += envelope * NormalAt(e.noiseKey + static_cast<std::uint64_t>(k));
      continue;
    }
    const double phase = e.phase + kTwoPi * (e.toneHz * t + e.slopeHzPerS * t * t / 2.0 +
                                             e.curveHzPerS2 * t * t * t / 3.0);
    sample += envelope * std::sin(phase);
  }
}

}  // namespace orvake::simulate
