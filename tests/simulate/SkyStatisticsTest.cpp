// The sky's statistics over long runs, counted: overdense lengths after the
// line density, head echo sweeps, aircraft passes, impulse trains, the drifts
// of the noise floor and of the transmitter's tone, the shower's profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "fourier/TFastFourier.h"
#include "simulate/Sky.h"

namespace {

using namespace orvake::simulate;

constexpr std::int64_t kDay = 24 * kHourSamples;

double Seconds(std::int64_t samples) {
  return static_cast<double>(samples) / kSkyRateHz;
}

std::vector<SkyEvent> Events(SkyOptions options, int days) {
  options.noiseDb.reset();
  Sky sky(options);
  return sky.EventsStartingIn(0, days * kDay);
}

// N(> T) goes as 1/T for the sporadics' mass index 2, with no pile-up at any
// length (the old cap put a fifth of them at exactly 30 s).
TEST(SkyStatisticsTest, OverdenseLengthsFollowTheLineDensity) {
  SkyOptions options;
  options.seed = 11;
  std::vector<double> lengths;
  std::map<std::int64_t, int> byLength;
  for (const SkyEvent& e : Events(options, 60)) {
    if (e.kind == SkyClass::kOverdense) {
      lengths.push_back(Seconds(e.lengthSamples));
      ++byLength[e.lengthSamples];
    }
  }
  ASSERT_GT(lengths.size(), 5000u);
  const auto above = [&](double t) {
    return static_cast<double>(
        std::count_if(lengths.begin(), lengths.end(), [&](double x) { return x > t; }));
  };
  for (const double t : {2.0, 4.0, 8.0, 16.0}) {
    SCOPED_TRACE(t);
    ASSERT_GT(above(2 * t), 50);
    // Half as many above 2T as above T (less the line densities' end at
    // kOverdenseMaxS), within what counting allows.
    const double law = (1 / (2 * t) - 1 / kOverdenseMaxS) / (1 / t - 1 / kOverdenseMaxS);
    EXPECT_NEAR(above(2 * t) / above(t), law, 0.08);
    // And T * N(> T) the same at every T: 1/T, not T^-0.4.
    EXPECT_NEAR(t * above(t) / (2.0 * above(2.0)), 1.0, 0.25);
  }
  const int mostAtOneLength =
      std::max_element(byLength.begin(), byLength.end(), [](auto& a, auto& b) {
        return a.second < b.second;
      })->second;
  EXPECT_LE(mostAtOneLength, lengths.size() / 500) << "a pile-up at one length";
  const double longest = *std::max_element(lengths.begin(), lengths.end());
  EXPECT_LE(longest, 1.25 * kOverdenseMaxS);
  // Within the longest tenth of a second's range, no more than chance puts.
  EXPECT_LT(above(0.95 * longest), 10);
}

TEST(SkyStatisticsTest, HeadEchoesSweepKilohertzInTenthsOfASecond) {
  SkyOptions options;
  options.seed = 12;
  int heads = 0;
  int underdense = 0;
  int up = 0;
  double widest = 0.0;
  for (const SkyEvent& e : Events(options, 10)) {
    if (e.kind != SkyClass::kUnderdense) {
      continue;
    }
    ++underdense;
    if (e.headS == 0.0) {
      continue;
    }
    ++heads;
    up += e.headOffsetHz > 0;
    EXPECT_GE(e.headS, 0.05);
    EXPECT_LE(e.headS, 0.3);
    EXPECT_GE(std::abs(e.headOffsetHz), 1000.0);
    EXPECT_LE(std::abs(e.headOffsetHz), 5000.0);
    widest = std::max(widest, std::abs(e.headOffsetHz));
    EXPECT_EQ(KindName(e), "head");
  }
  EXPECT_NEAR(static_cast<double>(heads) / underdense, 0.1, 0.02);
  EXPECT_NEAR(static_cast<double>(up) / heads, 0.5, 0.08);
  EXPECT_GT(widest, 4500.0);
}

// The strongest frequency of 4096 samples of `sound` centred on `centre`
// (2 Hz bins, interpolated between the top three).
double FrequencyAt(const std::vector<double>& sound, std::int64_t centre) {
  static orvake::TFastFourier fft;
  fft.SetSpectrumSize(4096);
  const auto data = fft.Data();
  for (std::int64_t i = 0; i < 4096; ++i) {
    data[2 * static_cast<std::size_t>(i)] = sound[static_cast<std::size_t>(centre - 2048 + i)];
  }
  fft.WindowAndTransform();
  int best = 1;
  for (int k = 1; k < 2048; ++k) {
    best = fft.PowerAt(k) > fft.PowerAt(best) ? k : best;
  }
  const double a = std::sqrt(fft.PowerAt(best - 1));
  const double b = std::sqrt(fft.PowerAt(best));
  const double c = std::sqrt(fft.PowerAt(best + 1));
  return (best + 0.5 * (a - c) / (a - 2 * b + c)) * 2.0;
}

// Aircraft last one to five minutes and curve through the pass: the measured
// frequency's second difference is the geometry's, far from zero.
TEST(SkyStatisticsTest, AircraftPassesCurveAndLastMinutes) {
  SkyOptions options;
  options.seed = 13;
  const auto events = Events(options, 10);
  int passes = 0;
  int curved = 0;
  for (const SkyEvent& e : events) {
    if (e.kind != SkyClass::kAircraft) {
      continue;
    }
    ++passes;
    const double lengthS = Seconds(e.lengthSamples);
    EXPECT_GE(lengthS, 60.0);
    EXPECT_LE(lengthS, 300.0);
    for (const double t : {0.0, lengthS / 2, lengthS}) {
      EXPECT_LE(std::abs(ToneHzAt(e, t) - kEchoToneHz), 250.0 + kCarrierDriftMaxHz);
    }
    // Three times a pass's time scale apart, on the side of closest approach
    // that fits in the echo.
    const double step = e.passTimeS;
    const double sign = e.passCentreS + 2 * step + 2 < lengthS ? 1.0 : -1.0;
    const double t0 = e.passCentreS;
    if (t0 + sign * 2 * step < 2 || t0 + sign * 2 * step > lengthS - 2 || t0 < 2 ||
        t0 > lengthS - 2 || curved >= 5) {
      continue;
    }
    ++curved;
    std::vector<double> sound(static_cast<std::size_t>(e.lengthSamples), 0.0);
    SkyEvent alone = e;
    alone.startSample = 0;
    alone.fadeDepth = 0.0;  // the fading only muddles the frequency's reading
    AddEvent(alone, 0, sound);
    const auto at = [&](double t) { return FrequencyAt(sound, std::llround(t * kSkyRateHz)); };
    const double f0 = at(t0);
    const double f1 = at(t0 + sign * step);
    const double f2 = at(t0 + sign * 2 * step);
    const double expected =
        ToneHzAt(e, t0 + sign * 2 * step) - 2 * ToneHzAt(e, t0 + sign * step) + ToneHzAt(e, t0);
    SCOPED_TRACE(testing::Message() << "D " << e.passDopplerHz << " tau " << e.passTimeS);
    EXPECT_NEAR(f0, ToneHzAt(e, t0), 3.0);
    EXPECT_NEAR(f2 - 2 * f1 + f0, expected, 6.0);
    EXPECT_GT(std::abs(f2 - 2 * f1 + f0), 20.0) << "a straight trace";
  }
  EXPECT_GE(passes, 300);
  EXPECT_GE(curved, 5);
}

// The onsets of the clicks an impulse train makes, in seconds from its
// start, over its first `seconds`.
std::vector<double> ClickOnsets(const SkyEvent& e, double seconds) {
  SkyEvent alone = e;
  alone.startSample = 0;
  std::vector<double> sound(static_cast<std::size_t>(seconds * kSkyRateHz), 0.0);
  AddEvent(alone, 0, sound);
  std::vector<double> onsets;
  for (std::size_t n = 1; n < sound.size(); ++n) {
    if (sound[n] != 0.0 && sound[n - 1] == 0.0 && (n < 2 || sound[n - 2] == 0.0)) {
      onsets.push_back(static_cast<double>(n) / kSkyRateHz);
    }
  }
  return onsets;
}

// Fences click about once a second for minutes, power lines at twice the
// mains frequency; single clicks stay as they were.
TEST(SkyStatisticsTest, ImpulsesComeInTrainsBesideSingleClicks) {
  SkyOptions options;
  options.seed = 14;
  std::map<ImpulseKind, int> counts;
  std::vector<SkyEvent> fences;
  std::vector<SkyEvent> buzzes;
  for (const SkyEvent& e : Events(options, 30)) {
    if (e.kind != SkyClass::kImpulse) {
      continue;
    }
    ++counts[e.impulse];
    if (e.impulse == ImpulseKind::kFence) {
      fences.push_back(e);
    } else if (e.impulse == ImpulseKind::kBuzz) {
      buzzes.push_back(e);
    } else {
      EXPECT_LT(e.lengthSamples, 4096);
      EXPECT_EQ(KindName(e), "click");
    }
  }
  const double hours = 30 * 24;
  EXPECT_NEAR(counts[ImpulseKind::kClick] / hours, kImpulsePerHour, 0.1 * kImpulsePerHour);
  EXPECT_NEAR(counts[ImpulseKind::kFence] / hours, kFencePerHour, 0.35 * kFencePerHour);
  EXPECT_NEAR(counts[ImpulseKind::kBuzz] / hours, kBuzzPerHour, 0.35 * kBuzzPerHour);
  ASSERT_FALSE(fences.empty());
  ASSERT_FALSE(buzzes.empty());

  for (const SkyEvent& fence : fences) {
    EXPECT_GE(Seconds(fence.lengthSamples), 120.0);
    EXPECT_EQ(KindName(fence), "fence");
  }
  // The clicks as heard: one every 1-1.5 s, evenly.
  const auto onsets = ClickOnsets(fences.front(), 20.0);
  ASSERT_GE(onsets.size(), 13u);
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    EXPECT_NEAR(onsets[i] - onsets[i - 1], fences.front().trainPeriodS, 2.0 / kSkyRateHz);
    EXPECT_GE(onsets[i] - onsets[i - 1], 1.0 - 0.001);
    EXPECT_LE(onsets[i] - onsets[i - 1], 1.5 + 0.001);
  }

  for (const SkyEvent& buzz : buzzes) {
    EXPECT_GE(Seconds(buzz.lengthSamples), 30.0);
    EXPECT_EQ(KindName(buzz), "buzz");
  }
  // 100 or 120 clicks a second.
  const auto buzzOnsets = ClickOnsets(buzzes.front(), 2.0);
  ASSERT_GE(buzzOnsets.size(), 150u);
  const double perSecond =
      static_cast<double>(buzzOnsets.size() - 1) / (buzzOnsets.back() - buzzOnsets.front());
  EXPECT_TRUE(std::abs(perSecond - 100.0) < 1.0 || std::abs(perSecond - 120.0) < 1.0) << perSecond;
}

// The noise floor drifts by a few dB over hours, smoothly, and the sound's
// noise follows it.
TEST(SkyStatisticsTest, TheNoiseFloorDriftsOverHours) {
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    SkyOptions options;
    options.seed = seed;
    const Sky sky(options);
    double low = 1e9;
    double high = -1e9;
    double steepest = 0.0;
    for (double t = 0; t <= 24 * 3600.0; t += 60.0) {
      const double db = sky.NoiseDriftDb(t);
      low = std::min(low, db);
      high = std::max(high, db);
      steepest = std::max(steepest, std::abs(sky.NoiseDriftDb(t + 60.0) - db));
    }
    EXPECT_GE(high - low, 1.5) << seed;
    EXPECT_LE(high - low, 2 * kNoiseDriftMaxDb) << seed;
    EXPECT_LT(steepest, 0.15) << seed << ": more than 0.15 dB in a minute";
  }

  SkyOptions options;
  options.seed = 3;
  options.noiseDb = -3.0;
  Sky sky(options);
  const double reference = NoiseSigma(-3.0) * NoiseSigma(-3.0);
  double low = 1e9;
  double high = -1e9;
  for (int hour = 0; hour < 12; ++hour) {
    // The median of 64 blocks' variances: an echo in a few blocks moves it
    // little.
    std::vector<std::uint8_t> sound(64 * 1024);
    const std::int64_t first = hour * kHourSamples + 1000;
    sky.Render(first, sound);
    std::vector<double> variances;
    for (std::size_t b = 0; b < 64; ++b) {
      double sum = 0.0;
      for (std::size_t i = 0; i < 1024; ++i) {
        const double d = sound[b * 1024 + i] - 128.0;
        sum += d * d;
      }
      variances.push_back(sum / 1024);
    }
    std::nth_element(variances.begin(), variances.begin() + 32, variances.end());
    const double measured = 10 * std::log10(variances[32] / reference);
    EXPECT_NEAR(measured, sky.NoiseDriftDb(Seconds(first) + 4.0), 0.5) << hour;
    low = std::min(low, measured);
    high = std::max(high, measured);
  }
  EXPECT_GE(high - low, 1.0);
}

// Meteors sit on the transmitter's tone, wherever it is set, and the tone
// drifts by a few Hz over hours.
TEST(SkyStatisticsTest, MeteorsSitOnTheDriftingCarrier) {
  for (const double carrierHz : {kCarrierLowHz, 900.0, 1500.0, kCarrierHighHz}) {
    SkyOptions options;
    options.seed = 15;
    options.carrierHz = carrierHz;
    options.noiseDb.reset();
    Sky sky(options);
    double low = 1e9;
    double high = -1e9;
    int meteors = 0;
    for (const SkyEvent& e : sky.EventsStartingIn(0, 2 * kDay)) {
      const double tone = sky.CarrierHzAt(Seconds(e.startSample));
      low = std::min(low, tone);
      high = std::max(high, tone);
      if (e.kind == SkyClass::kUnderdense || e.kind == SkyClass::kOverdense) {
        ++meteors;
        EXPECT_NEAR(e.toneHz, tone, 5.0);
      } else if (e.kind == SkyClass::kAircraft) {
        EXPECT_NEAR(e.toneHz, tone, 1e-9);
      }
    }
    SCOPED_TRACE(carrierHz);
    EXPECT_GT(meteors, 2000);
    EXPECT_GE(low, carrierHz - kCarrierDriftMaxHz);
    EXPECT_LE(high, carrierHz + kCarrierDriftMaxHz);
    EXPECT_GE(high - low, 1.0) << "the tone does not drift";
  }
}

// Shower meteors per hour in [fromHour, fromHour + 1) of the sky.
double ShowerPerHour(const SkyOptions& options, int fromHour, int hours) {
  SkyOptions without = options;
  without.showerPerHour = 0.0;
  const auto with = Events(options, 4);
  const auto sporadic = Events(without, 4);
  const auto inHours = [&](const std::vector<SkyEvent>& events) {
    return std::count_if(events.begin(), events.end(), [&](const SkyEvent& e) {
      return (e.kind == SkyClass::kUnderdense || e.kind == SkyClass::kOverdense) &&
             e.startSample >= fromHour * kHourSamples &&
             e.startSample < (fromHour + hours) * kHourSamples;
    });
  };
  return static_cast<double>(inHours(with) - inHours(sporadic)) / hours;
}

// The shower's activity falls away from its peak, to half at half its width,
// and its rate follows the radiant's elevation: none while it is down.
TEST(SkyStatisticsTest, TheShowerHasAPeakAndARadiant) {
  SkyOptions options;
  options.seed = 16;
  options.showerPerHour = 1000;
  options.showerPeakS = 48 * 3600.0;
  options.showerWidthHours = 12.0;
  const Sky sky(options);
  EXPECT_DOUBLE_EQ(sky.ShowerRate(48 * 3600.0), 1000.0);
  EXPECT_NEAR(sky.ShowerRate(42 * 3600.0), 500.0, 1e-9);
  EXPECT_NEAR(sky.ShowerRate(60 * 3600.0), 250.0, 1e-9);
  // Counted, two hours at a time.
  EXPECT_NEAR(ShowerPerHour(options, 47, 2), 1000 * std::pow(2.0, -1.0 / 12), 70);
  EXPECT_NEAR(ShowerPerHour(options, 53, 2), 1000 * std::pow(2.0, -11.0 / 12), 50);
  EXPECT_NEAR(ShowerPerHour(options, 71, 2), 1000 * std::pow(2.0, -47.0 / 12), 25);

  options.showerPeakS.reset();
  options.showerRadiantMoves = true;
  options.startLocalHour = 0.0;
  // Highest at its transit (02 h local), down around 14 h.
  EXPECT_NEAR(ShowerPerHour(options, 1, 2), 1000 * RadiantSineElevation(2.0), 70);
  EXPECT_EQ(ShowerPerHour(options, 13, 2), 0.0);
  EXPECT_NEAR(ShowerPerHour(options, 8, 1), 1000 * RadiantSineElevation(8.5), 60);
  EXPECT_LT(RadiantSineElevation(14.0), 0.0);
  EXPECT_NEAR(RadiantSineElevation(2.0), std::sin((90.0 - 50.0 + 33.0) * M_PI / 180.0), 1e-12);
}

}  // namespace
