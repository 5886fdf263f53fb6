#include "simulate/SkyEvent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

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
      return rise * fall * Fading(e, t) / (1.0 + e.fadeDepth);
    }
    case SkyClass::kAircraft:
      return std::sin(std::numbers::pi * t / bodyS) * Fading(e, t) / (1.0 + e.fadeDepth);
    case SkyClass::kCarrier:
      return std::clamp(std::min(t, bodyS - t) / kCarrierRampS, 0.0, 1.0);
    case SkyClass::kImpulse:
      if (e.impulse == ImpulseKind::kClick) {
        return std::exp(-t / e.decayS);
      }
      return Fading(e, t) / (1.0 + e.fadeDepth);
  }
  return 0.0;
}

// The receiver's audio response at `hz`: 1 within the passband, a raised
// cosine down to 0 over kPassbandEdgeHz beyond either edge.
double Passband(double hz) {
  const double outside = std::max(kPassbandLowHz - hz, hz - kPassbandHighHz);
  if (outside <= 0.0) {
    return 1.0;
  }
  if (outside >= kPassbandEdgeHz) {
    return 0.0;
  }
  return 0.5 + 0.5 * std::cos(std::numbers::pi * outside / kPassbandEdgeHz);
}

// The body's phase in cycles (without the starting phase) at t seconds.
double Cycles(const SkyEvent& e, double t) {
  double cycles = e.toneHz * t + e.slopeHzPerS * t * t / 2.0 + e.curveHzPerS2 * t * t * t / 3.0;
  if (e.passDopplerHz != 0.0) {
    // The integral of the pass's Doppler term.
    const double from = std::sqrt(e.passCentreS * e.passCentreS + e.passTimeS * e.passTimeS);
    const double u = t - e.passCentreS;
    cycles -= e.passDopplerHz * (std::sqrt(u * u + e.passTimeS * e.passTimeS) - from);
  }
  return cycles;
}

// Within a train, the click sounding t seconds after the train's start: its
// index and the seconds since it began.
std::pair<std::uint64_t, double> TrainClick(const SkyEvent& e, double t) {
  const double index = std::floor(t / e.trainPeriodS);
  return {static_cast<std::uint64_t>(index), t - index * e.trainPeriodS};
}

}  // namespace

std::string_view KindName(const SkyEvent& event) {
  if (event.kind == SkyClass::kImpulse) {
    switch (event.impulse) {
      case ImpulseKind::kClick:
        return "click";
      case ImpulseKind::kFence:
        return "fence";
      case ImpulseKind::kBuzz:
        return "buzz";
    }
  }
  if (event.kind == SkyClass::kUnderdense && event.headS > 0.0) {
    return "head";
  }
  return "";
}

double ToneHzAt(const SkyEvent& e, double t) {
  double hz = e.toneHz + e.slopeHzPerS * t + e.curveHzPerS2 * t * t;
  if (e.passDopplerHz != 0.0) {
    const double u = t - e.passCentreS;
    hz -= e.passDopplerHz * u / std::sqrt(u * u + e.passTimeS * e.passTimeS);
  }
  return hz;
}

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
  const std::int64_t to = std::min(last, e.EndSample());
  const std::int64_t headSamples = std::llround(e.headS * kSkyRateHz);
  const double bodyS = static_cast<double>(e.lengthSamples - headSamples) / kSkyRateHz;
  for (std::int64_t n = from; n < to; ++n) {
    double& sample = out[static_cast<std::size_t>(n - first)];
    const std::int64_t k = n - e.startSample;
    if (k < headSamples) {
      // The head echo's Doppler sweeps onto the trail's tone as the meteor
      // reaches the trail's reflection point; most of it lies far outside
      // the chart, some beyond what the receiver passes at all.
      const double th = static_cast<double>(k) / kSkyRateHz;
      const double hz = e.toneHz + e.headOffsetHz * (1.0 - th / e.headS);
      const double phase =
          kTwoPi * ((e.toneHz + e.headOffsetHz) * th - e.headOffsetHz * th * th / (2.0 * e.headS));
      sample += e.headAmplitude * Passband(hz) * std::sin(std::numbers::pi * th / e.headS) *
                std::sin(phase);
      continue;
    }
    const double t = static_cast<double>(k - headSamples) / kSkyRateHz;
    const double envelope = e.amplitude * Envelope(e, t, bodyS);
    if (e.kind == SkyClass::kImpulse) {
      double click = 1.0;
      if (e.impulse != ImpulseKind::kClick) {
        const auto [index, since] = TrainClick(e, t);
        if (since >= e.clickS) {
          continue;
        }
        // Each click of the train a little louder or softer than the last.
        const double loudness =
            0.6 + 0.4 * static_cast<double>(MixWord(e.noiseKey ^ index) >> 11) * 0x1.0p-53;
        click = loudness * std::exp(-3.0 * since / e.clickS);
      }
      sample += envelope * click * NormalAt(e.noiseKey + static_cast<std::uint64_t>(k));
      continue;
    }
    sample += envelope * std::sin(e.phase + kTwoPi * Cycles(e, t));
  }
}

}  // namespace orvake::simulate
