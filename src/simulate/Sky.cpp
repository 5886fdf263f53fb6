#include "simulate/Sky.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simulate/SkyRandom.h"

namespace orvake::simulate {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kGain = 15.0;
constexpr double kBinsPerBlock = 4096.0;
constexpr double kHourS = 3600.0;

// Each class draws from a stream of its own, so that the events of one class
// do not move when another class's rate changes.
enum Stream : std::uint64_t {
  kSporadic = 1,
  kShower,
  kAircraftStream,
  kImpulseStream,
  kCarrierStream,
  kFenceStream,
  kBuzzStream
};

// The noise floor's drift is interpolated between knots a block apart:
// smooth at any scale the chart shows, and a pure function of the sample's
// index however the sky is cut into stretches.
constexpr std::int64_t kNoiseKnotSamples = 4096;

std::uint64_t StreamSeed(std::uint64_t seed, std::int64_t hour, Stream stream) {
  return MixWord(MixWord(seed) ^ MixWord(static_cast<std::uint64_t>(hour) * 8 + stream));
}

std::int64_t Samples(double seconds) {
  return std::llround(seconds * kSkyRateHz);
}

// Doppler offset of a trail from the carrier's tone: winds of a few tens of
// m/s, at most +-5 Hz at 143 MHz.
double TrailTone(SkyRandom& random, double carrierHz) {
  return carrierHz + std::clamp(2.0 * random.Normal(), -5.0, 5.0);
}

SkyEvent MakeMeteor(SkyRandom& random, std::int64_t start, double massIndex, double carrierHz) {
  // The trail's line density q, in units of the faintest drawn, from the
  // mass-index law N(> q) ~ q^(1 - s), truncated where an overdense trail
  // would outlast kOverdenseMaxS.
  const double overdenseQ = std::pow(10.0, (kOverdenseDb - kFaintestDb) / 20.0);
  const double maxQ = overdenseQ * kOverdenseMaxS / kOverdenseLengthS;
  const double lowest = std::pow(maxQ, 1.0 - massIndex);
  const double faintness = 1.0 - (1.0 - lowest) * random.Uniform();  // (lowest, 1]
  const double q = std::pow(faintness, -1.0 / (massIndex - 1.0));
  SkyEvent e;
  e.startSample = start;
  e.toneHz = TrailTone(random, carrierHz);
  e.phase = random.Uniform(0.0, kTwoPi);
  if (q >= overdenseQ) {
    e.kind = SkyClass::kOverdense;
    // An overdense trail's echo grows only as q^(1/4), its length as q: the
    // lengths keep the line densities' law, N(> T) ~ T^(1 - s).
    const double ratio = q / overdenseQ;
    e.amplitude = ToneAmplitude(std::min(kBrightestDb, kOverdenseDb + 5.0 * std::log10(ratio)));
    const double lengthS = kOverdenseLengthS * ratio * random.LogUniform(0.8, 1.25);
    e.riseS = random.Uniform(0.03, 0.15);
    e.plateauS = 0.6 * lengthS;
    e.decayS = 0.4 * lengthS / 5.0;
    e.fadeDepth = random.Uniform(0.1, 0.4);
    e.fadePeriodS = random.LogUniform(0.5, 3.0);
    e.fadePhase = random.Uniform(0.0, kTwoPi);
    // The trail drifting in the wind: a body Doppler shift of a few Hz.
    if (random.Chance(0.4)) {
      e.slopeHzPerS = random.Uniform(-8.0, 8.0) / std::max(lengthS, 1.0);
    }
    e.lengthSamples = Samples(lengthS);
    return e;
  }
  // An underdense echo's amplitude goes as q.
  e.amplitude = ToneAmplitude(kFaintestDb + 20.0 * std::log10(q));
  e.kind = SkyClass::kUnderdense;
  e.riseS = random.Uniform(0.002, 0.006);
  e.decayS = random.LogUniform(0.05, 0.5);
  // A head echo: the meteor itself, its Doppler (2v/lambda, kilohertz at
  // 143 MHz) sweeping onto the trail's tone as it reaches the reflection
  // point.
  if (random.Chance(0.1)) {
    e.headS = random.Uniform(0.05, 0.3);
    e.headOffsetHz = (random.Chance(0.5) ? 1.0 : -1.0) * random.Uniform(1000.0, 5000.0);
    e.headAmplitude = e.amplitude * random.Uniform(0.2, 0.5);
  }
  // Seven time constants: the tail is 60 dB down.
  e.lengthSamples = Samples(e.headS) + Samples(7.0 * e.decayS);
  return e;
}

SkyEvent MakeAircraft(SkyRandom& random, std::int64_t start, double carrierHz) {
  SkyEvent e;
  e.kind = SkyClass::kAircraft;
  e.startSample = start;
  const double lengthS = random.Uniform(60.0, 300.0);
  // A straight pass: the bistatic Doppler swings from +D to -D about the
  // moment of closest approach, over a time set by the range and speed.
  // Up to 250 Hz for an airliner at 143 MHz.
  e.toneHz = carrierHz;
  e.passDopplerHz = (random.Chance(0.5) ? 1.0 : -1.0) * random.Uniform(50.0, 250.0);
  e.passCentreS = random.Uniform(0.2, 0.8) * lengthS;
  e.passTimeS = random.LogUniform(10.0, 60.0);
  e.amplitude = ToneAmplitude(random.Uniform(15.0, 40.0));
  e.phase = random.Uniform(0.0, kTwoPi);
  e.fadeDepth = random.Uniform(0.2, 0.5);
  e.fadePeriodS = random.LogUniform(2.0, 10.0);
  e.fadePhase = random.Uniform(0.0, kTwoPi);
  e.lengthSamples = Samples(lengthS);
  return e;
}

// An electric fence: a click about once a second (energisers may pulse at
// most once a second) for minutes.
SkyEvent MakeFence(SkyRandom& random, std::int64_t start) {
  SkyEvent e;
  e.kind = SkyClass::kImpulse;
  e.impulse = ImpulseKind::kFence;
  e.startSample = start;
  const double lengthS = random.Uniform(120.0, 900.0);
  e.trainPeriodS = random.Uniform(1.0, 1.5);
  e.clickS = random.Uniform(0.003, 0.01);
  e.amplitude = random.LogUniform(15.0, 80.0);
  e.noiseKey = random.Word();
  e.lengthSamples = Samples(lengthS);
  return e;
}

// A power line's arcing: a click every half cycle of 50 or 60 Hz mains,
// coming and going over tens of seconds.
SkyEvent MakeBuzz(SkyRandom& random, std::int64_t start) {
  SkyEvent e;
  e.kind = SkyClass::kImpulse;
  e.impulse = ImpulseKind::kBuzz;
  e.startSample = start;
  const double lengthS = random.Uniform(30.0, 600.0);
  e.trainPeriodS = random.Chance(0.5) ? 1.0 / 100.0 : 1.0 / 120.0;
  e.clickS = random.Uniform(0.001, 0.003);
  e.amplitude = random.LogUniform(5.0, 30.0);
  e.fadeDepth = random.Uniform(0.3, 0.9);
  e.fadePeriodS = random.LogUniform(5.0, 60.0);
  e.fadePhase = random.Uniform(0.0, kTwoPi);
  e.noiseKey = random.Word();
  e.lengthSamples = Samples(lengthS);
  return e;
}

SkyEvent MakeImpulse(SkyRandom& random, std::int64_t start) {
  SkyEvent e;
  e.kind = SkyClass::kImpulse;
  e.startSample = start;
  // From an ignition click's few ms to a lightning crash of several strokes.
  const double lengthS = random.LogUniform(0.003, 0.3);
  e.decayS = lengthS / 3.0;
  e.amplitude = random.LogUniform(20.0, 250.0);
  e.noiseKey = random.Word();
  e.lengthSamples = Samples(lengthS);
  return e;
}

SkyEvent MakeCarrier(SkyRandom& random, std::int64_t start) {
  SkyEvent e;
  e.kind = SkyClass::kCarrier;
  e.startSample = start;
  const double lengthS = random.Uniform(120.0, 1200.0);
  e.toneHz = random.Uniform(600.0, 1200.0);
  // Half of them drift, by at most 3 Hz a minute.
  if (random.Chance(0.5)) {
    e.slopeHzPerS = random.Uniform(-0.05, 0.05);
  }
  e.amplitude = ToneAmplitude(random.Uniform(5.0, 30.0));
  e.phase = random.Uniform(0.0, kTwoPi);
  e.lengthSamples = Samples(lengthS);
  return e;
}

}  // namespace

double RadiantSineElevation(double localHour) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  const double hourAngle = kTwoPi * (localHour - kRadiantTransitHour) / 24.0;
  return std::sin(kRadiantLatitudeDeg * kDeg) * std::sin(kRadiantDeclinationDeg * kDeg) +
         std::cos(kRadiantLatitudeDeg * kDeg) * std::cos(kRadiantDeclinationDeg * kDeg) *
             std::cos(hourAngle);
}

double ToneAmplitude(double db) {
  const double power = 10.0 * std::pow(10.0, db / 10.0);
  return std::sqrt(2.0 * power / kBinsPerBlock) * 128.0 / kGain;
}

double DiurnalFactor(double localHour) {
  return 1.0 + kDiurnalAmplitude * std::cos(kTwoPi * (localHour - kDiurnalPeakHour) / 24.0);
}

double NoiseSigma(double noiseDb) {
  // White noise of variance s^2 gives each bin a mean power of 2*s^2 (in the
  // units of the scaled samples).
  const double power = 10.0 * std::pow(10.0, noiseDb / 10.0);
  return std::sqrt(power / 2.0) * 128.0 / kGain;
}

namespace {

// Two sines of the given largest amplitudes (the first the slower one), their
// periods in hours, drawn from `random`.
void DrawDrift(SkyRandom& random, double (&amplitude)[2], double (&periodS)[2], double (&phase)[2],
               double maxTotal) {
  amplitude[0] = random.Uniform(0.4, 0.7) * maxTotal;
  amplitude[1] = random.Uniform(0.1, 0.3) * maxTotal;
  periodS[0] = random.Uniform(4.0, 10.0) * kHourS;
  periodS[1] = random.Uniform(1.0, 2.5) * kHourS;
  phase[0] = random.Uniform(0.0, kTwoPi);
  phase[1] = random.Uniform(0.0, kTwoPi);
}

}  // namespace

double Sky::Drift::At(double seconds) const {
  return amplitude[0] * std::sin(kTwoPi * seconds / periodS[0] + phase[0]) +
         amplitude[1] * std::sin(kTwoPi * seconds / periodS[1] + phase[1]);
}

Sky::Sky(const SkyOptions& options) : options_(options) {
  SkyRandom noise(MixWord(options_.seed ^ 0x6472696674ull));
  DrawDrift(noise, noiseDrift_.amplitude, noiseDrift_.periodS, noiseDrift_.phase, kNoiseDriftMaxDb);
  SkyRandom carrier(MixWord(options_.seed ^ 0x746F6E65ull));
  DrawDrift(carrier, carrierDrift_.amplitude, carrierDrift_.periodS, carrierDrift_.phase,
            kCarrierDriftMaxHz);
}

double Sky::CarrierHzAt(double seconds) const {
  return options_.carrierHz + carrierDrift_.At(seconds);
}

double Sky::NoiseDriftDb(double seconds) const {
  return noiseDrift_.At(seconds);
}

double Sky::NoiseFactorAtKnot(std::int64_t knot) const {
  const double seconds = static_cast<double>(knot * kNoiseKnotSamples) / kSkyRateHz;
  return std::pow(10.0, NoiseDriftDb(seconds) / 20.0);
}

double Sky::MeteorRate(double seconds) const {
  const double hour = std::fmod(options_.startLocalHour + seconds / kHourS, 24.0);
  return kSporadicPerHour * DiurnalFactor(hour);
}

double Sky::ShowerRate(double seconds) const {
  double rate = options_.showerPerHour;
  if (options_.showerPeakS) {
    const double offHours = std::abs(seconds - *options_.showerPeakS) / kHourS;
    rate *= std::pow(2.0, -2.0 * offHours / options_.showerWidthHours);
  }
  if (options_.showerRadiantMoves) {
    const double hour = std::fmod(options_.startLocalHour + seconds / kHourS, 24.0);
    rate *= std::max(0.0, RadiantSineElevation(hour));
  }
  return rate;
}

std::vector<SkyEvent> Sky::PlanHour(std::int64_t hour) const {
  std::vector<SkyEvent> events;
  const double hourStart = static_cast<double>(hour) * kHourS;
  // A Poisson process of the given rate (per hour) over this hour; `accept`
  // thins it to a lower rate at time t.
  auto poisson = [&](Stream stream, double ratePerHour, auto accept, auto make) {
    if (ratePerHour <= 0.0) {
      return;
    }
    SkyRandom random(StreamSeed(options_.seed, hour, stream));
    for (double t = random.Exponential(kHourS / ratePerHour); t < kHourS;
         t += random.Exponential(kHourS / ratePerHour)) {
      const bool kept = accept(random, hourStart + t);
      SkyEvent e = make(random, Samples(hourStart + t));
      if (kept) {
        events.push_back(e);
      }
    }
  };
  const auto always = [](SkyRandom&, double) { return true; };
  const double peakRate = kSporadicPerHour * (1.0 + kDiurnalAmplitude);
  const auto carrierAt = [&](std::int64_t s) {
    return CarrierHzAt(static_cast<double>(s) / kSkyRateHz);
  };
  poisson(
      kSporadic, peakRate,
      [&](SkyRandom& random, double t) { return random.Uniform() * peakRate < MeteorRate(t); },
      [&](SkyRandom& random, std::int64_t s) {
        return MakeMeteor(random, s, kSporadicMassIndex, carrierAt(s));
      });
  poisson(
      kShower, options_.showerPerHour,
      [&](SkyRandom& random, double t) {
        return random.Uniform() * options_.showerPerHour < ShowerRate(t);
      },
      [&](SkyRandom& random, std::int64_t s) {
        return MakeMeteor(random, s, kShowerMassIndex, carrierAt(s));
      });
  poisson(kAircraftStream, kAircraftPerHour, always,
          [&](SkyRandom& random, std::int64_t s) { return MakeAircraft(random, s, carrierAt(s)); });
  poisson(kImpulseStream, kImpulsePerHour, always, MakeImpulse);
  poisson(kFenceStream, kFencePerHour, always, MakeFence);
  poisson(kBuzzStream, kBuzzPerHour, always, MakeBuzz);
  poisson(kCarrierStream, kCarrierPerHour, always, MakeCarrier);
  if (hour == 0 && options_.openingMeteor) {
    SkyRandom random(StreamSeed(options_.seed, hour, kShower) ^ 1);
    const std::int64_t start = Samples(random.Uniform(4.0, 8.0));
    SkyEvent e = MakeMeteor(random, start, kShowerMassIndex, carrierAt(start));
    // Bright and long enough that its second reads some 20 dB: well over the
    // threshold through any noise.
    e.amplitude = std::max(e.amplitude, ToneAmplitude(30.0));
    if (e.kind == SkyClass::kUnderdense && e.decayS < 0.3) {
      e.decayS = 0.3;
      e.lengthSamples = Samples(e.headS) + Samples(7.0 * e.decayS);
    }
    events.push_back(e);
  }
  if (options_.lengthSamples > 0) {
    std::erase_if(events,
                  [&](const SkyEvent& e) { return e.EndSample() > options_.lengthSamples; });
  }
  std::stable_sort(events.begin(), events.end(), [](const SkyEvent& a, const SkyEvent& b) {
    return a.startSample < b.startSample;
  });
  return events;
}

const std::vector<SkyEvent>& Sky::Hour(std::int64_t hour) {
  auto found = hours_.find(hour);
  if (found == hours_.end()) {
    found = hours_.emplace(hour, PlanHour(hour)).first;
  }
  return found->second;
}

std::vector<SkyEvent> Sky::EventsStartingIn(std::int64_t first, std::int64_t count) {
  std::vector<SkyEvent> out;
  if (count <= 0) {
    return out;
  }
  const std::int64_t last = first + count;
  for (std::int64_t hour = std::max<std::int64_t>(0, first / kHourSamples);
       hour <= (last - 1) / kHourSamples; ++hour) {
    for (const SkyEvent& e : Hour(hour)) {
      if (e.startSample >= first && e.startSample < last) {
        out.push_back(e);
      }
    }
  }
  return out;
}

void Sky::Render(std::int64_t first, std::span<std::uint8_t> out) {
  if (out.empty()) {
    return;
  }
  mix_.assign(out.size(), 0.0);
  if (options_.noiseDb) {
    const double sigma = NoiseSigma(*options_.noiseDb);
    const std::uint64_t key = MixWord(options_.seed ^ 0x6E6F697365ull);
    std::int64_t knot = -1;
    double from = 0.0;
    double to = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::int64_t n = first + static_cast<std::int64_t>(i);
      if (n / kNoiseKnotSamples != knot) {
        knot = n / kNoiseKnotSamples;
        from = NoiseFactorAtKnot(knot);
        to = NoiseFactorAtKnot(knot + 1);
      }
      const double share = static_cast<double>(n - knot * kNoiseKnotSamples) /
                           static_cast<double>(kNoiseKnotSamples);
      const double factor = from + (to - from) * share;
      mix_[i] = sigma * factor * NormalAt(key + static_cast<std::uint64_t>(n));
    }
  }
  const std::int64_t last = first + static_cast<std::int64_t>(out.size());
  // No event lasts an hour: the hour before the first sample's holds every
  // event that may still sound.
  const std::int64_t firstHour = std::max<std::int64_t>(0, first / kHourSamples - 1);
  const std::int64_t lastHour = std::max<std::int64_t>(0, (last - 1) / kHourSamples);
  for (std::int64_t hour = firstHour; hour <= lastHour; ++hour) {
    for (const SkyEvent& e : Hour(hour)) {
      if (e.startSample < last && e.EndSample() > first) {
        AddEvent(e, first, mix_);
      }
    }
  }
  // A live sky keeps only the hours it may still need.
  hours_.erase(hours_.begin(), hours_.lower_bound(firstHour));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + mix_[i]), 0L, 255L));
  }
}

}  // namespace orvake::simulate
