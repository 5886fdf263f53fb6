// The classifier on made-up block spectra: a quiet receiver's noise and one
// kind of echo at a time, with the detector's seconds computed from the same
// columns as the road does (the band's highest bin of the second's two
// blocks against 10 dB).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "classify/EchoClasses.h"
#include "classify/EchoClassifier.h"
#include "classify/HourQuality.h"
#include "spectrum/EchoLevel.h"

namespace orvake {
namespace {

constexpr int kBandLo = 120;  // 800 Hz
constexpr int kBandHi = 220;  // 1000 Hz

int Bin(int hz) {
  return (hz - kChartBaseHz) / kHzPerBin;
}

// Power of a bin that reads `db` on the band level's scale.
double Power(double db) {
  return 10.0 * std::pow(10.0, db / 10.0);
}

// Feeds blocks to a classifier and the detector's seconds made from them.
class Sky {
 public:
  explicit Sky(EchoClasses& classes) : classes_(classes) {}

  // One second (two blocks); `paint(block, powers)` adds to the noise.
  void Second(const std::function<void(int, std::array<double, kPeakBins>&)>& paint = {}) {
    double bandMax = 0.0;
    int maxIndex = -1;
    for (int b = 0; b < 2; ++b) {
      BlockSpectrum s;
      for (int j = 0; j < kPeakBins; ++j) {
        // A deterministic noise of -20 dB with a little spread.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>((state_ >> 11) & 0xFFFFF) / 1048576.0;
        s.powers[static_cast<std::size_t>(j)] = Power(-20.0) * (0.5 + u);
      }
      if (paint) {
        paint(block_, s.powers);
      }
      ++block_;
      for (int j = kBandLo; j <= kBandHi; ++j) {
        if (s.powers[static_cast<std::size_t>(j)] > bandMax) {
          bandMax = s.powers[static_cast<std::size_t>(j)];
          maxIndex = j;
        }
      }
      classes_.OnBlock(s);
    }
    SecondReading r;
    r.bandLevel = BandLevel(bandMax);
    r.maxIndex = maxIndex;
    r.aboveThreshold = r.bandLevel >= kEchoThresholdDb;
    r.counted = r.aboveThreshold && quiet_;
    quiet_ = !r.aboveThreshold;
    classes_.OnReading(r);
    for (const EchoVerdict& v : classes_.TakeVerdicts()) {
      verdicts_.push_back(v);
    }
  }
  void Quiet(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      Second();
    }
  }
  // A meteor trail at `hz`: `db` in its first block, falling 12 dB a block.
  void Meteor(int hz, double db) {
    const int first = block_;
    for (int i = 0; i < 2; ++i) {
      Second([&](int block, auto& p) {
        const int age = block - first;
        p[static_cast<std::size_t>(Bin(hz))] += Power(db - 12.0 * age);
      });
    }
  }
  const std::vector<EchoVerdict>& Verdicts() const { return verdicts_; }

 private:
  EchoClasses& classes_;
  std::uint64_t state_ = 1;
  int block_ = 0;
  bool quiet_ = true;
  std::vector<EchoVerdict> verdicts_;
};

// The meteor tone is learnt from the echoes themselves, wherever it is:
// here 860 Hz. An echo at that tone is a meteor, one far from it noise.
TEST(EchoClassifier, LearnsTheMeteorToneAndTellsMeteorsFromNoise) {
  for (const int tone : {860, 946}) {
    SCOPED_TRACE(tone);
    EchoClasses classes(kEchoThresholdDb);
    Sky sky(classes);
    sky.Quiet(30);
    for (int i = 0; i < 8; ++i) {
      sky.Meteor(tone + (i % 3 - 1) * 2, 25.0);
      sky.Quiet(20);
    }
    ASSERT_TRUE(classes.Classifier().MeteorHz());
    EXPECT_NEAR(*classes.Classifier().MeteorHz(), tone, 4);
    const std::size_t learnt = sky.Verdicts().size();
    sky.Meteor(tone, 15.0);
    sky.Quiet(20);
    // A faint blip 40 Hz off the tone: noise crossing the threshold.
    sky.Second([&](int, auto& p) { p[static_cast<std::size_t>(Bin(tone + 40))] += Power(11.0); });
    sky.Quiet(20);
    ASSERT_EQ(sky.Verdicts().size(), learnt + 2);
    EXPECT_EQ(sky.Verdicts()[learnt].kind, EchoClass::kUnderdense);
    EXPECT_GT(sky.Verdicts()[learnt].confidence, 0.5);
    EXPECT_EQ(sky.Verdicts()[learnt + 1].kind, EchoClass::kNoise);
  }
}

// A click raises the whole column for one block; a carrier is a line that
// was there before the echo; an aircraft's trace moves into the band; a
// long bright trail at the meteor tone is overdense.
TEST(EchoClassifier, TellsImpulsesCarriersAircraftAndOverdenseTrails) {
  EchoClasses classes(kEchoThresholdDb);
  Sky sky(classes);
  sky.Quiet(30);
  for (int i = 0; i < 8; ++i) {
    sky.Meteor(900, 25.0);
    sky.Quiet(20);
  }
  const std::size_t learnt = sky.Verdicts().size();

  // A click: every bin at 12 dB for one block.
  sky.Second([](int, auto& p) {
    static bool once = false;
    if (!once) {
      for (double& x : p) {
        x += Power(12.0);
      }
      once = true;
    }
  });
  sky.Quiet(20);

  // A carrier at 822 Hz: 6 dB for a minute (below the threshold), then
  // fading up to 12 dB for three seconds, and on.
  for (int s = 0; s < 60; ++s) {
    sky.Second([&](int, auto& p) { p[static_cast<std::size_t>(Bin(822))] += Power(6.0); });
  }
  for (int s = 0; s < 3; ++s) {
    sky.Second([&](int, auto& p) { p[static_cast<std::size_t>(Bin(822))] += Power(12.0); });
  }
  for (int s = 0; s < 10; ++s) {
    sky.Second([&](int, auto& p) { p[static_cast<std::size_t>(Bin(822))] += Power(6.0); });
  }
  sky.Quiet(20);

  // An aircraft: a 20 dB trace from 1100 Hz sweeping down 10 Hz a second
  // (outside the band first), over the band and out of it.
  for (int s = 0; s < 45; ++s) {
    sky.Second([&](int block, auto& p) {
      (void)block;
      const int hz = 1100 - 10 * s;
      p[static_cast<std::size_t>(Bin(hz))] += Power(20.0);
    });
  }
  sky.Quiet(20);

  // An overdense trail: 35 dB at the tone for six seconds.
  for (int s = 0; s < 6; ++s) {
    sky.Second([&](int, auto& p) { p[static_cast<std::size_t>(Bin(900))] += Power(35.0); });
  }
  sky.Quiet(20);

  classes.Finish();
  std::vector<EchoVerdict> all = sky.Verdicts();
  for (const EchoVerdict& v : classes.TakeVerdicts()) {
    all.push_back(v);
  }
  ASSERT_EQ(all.size(), learnt + 4);
  EXPECT_EQ(all[learnt].kind, EchoClass::kImpulse);
  EXPECT_EQ(all[learnt + 1].kind, EchoClass::kCarrier);
  EXPECT_EQ(all[learnt + 2].kind, EchoClass::kAircraft);
  EXPECT_EQ(all[learnt + 3].kind, EchoClass::kOverdense);
  const auto held = classes.Classifier().LastHolder();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->kind, EchoClass::kAircraft);
  EXPECT_EQ(classes.InterferenceSeconds() > 0, true);
}

// Without spectra (a road that hands over none) every echo still gets its
// verdict, a few seconds after it ended, in the tracker's order.
TEST(EchoClassifier, GivesAVerdictPerEchoOnReadingsAlone) {
  EchoClassifier c;
  std::size_t verdicts = 0;
  const auto read = [&](bool loud, bool counted) {
    c.OnReading(SecondReading{counted, loud, loud ? 25.3 : 3.3, 180});
    verdicts += c.TakeVerdicts().size();
  };
  read(true, true);
  read(false, false);
  for (int i = 1; i < EchoClassifier::kLookaheadSeconds; ++i) {
    read(false, false);
  }
  EXPECT_EQ(verdicts, 0u);
  read(false, false);
  EXPECT_EQ(verdicts, 1u);
  read(true, true);  // still running at the end
  c.Finish();
  EXPECT_EQ(c.TakeVerdicts().size(), 1u);
}

TEST(HourQuality, GradesTheHour) {
  const struct {
    const char* name;
    double levelDb;
    std::int64_t halfSeconds;
    std::int64_t carrierS;
    HourGrade grade;
    const char* columns;
  } cases[] = {
      {"quiet", 2.0, 7200, 0, HourGrade::kGood, "1,2.0,8.0,0,good"},
      {"noise counted", 7.5, 7200, 0, HourGrade::kNoisy, "1,7.5,2.5,0,noisy"},
      {"saturated", 12.0, 7200, 0, HourGrade::kSaturated, "1,12.0,-2.0,0,saturated"},
      {"a carrier", 2.0, 7200, 400, HourGrade::kInterfered, "1,2.0,8.0,400,interfered"},
      {"a short run", 2.0, 3000, 0, HourGrade::kPartial, "1,2.0,8.0,0,partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HourQuality q(10.0);
    for (int s = 0; s < 100; ++s) {
      q.AddSecond(c.levelDb);
    }
    q.AddEcho(EchoClass::kUnderdense, 1);
    q.AddEcho(EchoClass::kImpulse, 1);
    if (c.carrierS > 0) {
      q.AddEcho(EchoClass::kCarrier, c.carrierS);
    }
    const HourQualityRow row = q.Take(c.halfSeconds);
    EXPECT_EQ(row.quality, c.grade);
    EXPECT_EQ(HourQualityColumns(row), c.columns);
    // Taken: the next hour starts afresh.
    EXPECT_EQ(HourQualityColumns(q.Take(7200)), "0,,,0,good");
  }
}

TEST(EchoClass, NamesAndConfidenceText) {
  for (int i = 0; i < kEchoClassCount; ++i) {
    const auto c = static_cast<EchoClass>(i);
    EXPECT_EQ(EchoClassFromName(EchoClassName(c)), c);
  }
  EXPECT_FALSE(EchoClassFromName("meteor"));
  EXPECT_EQ(ConfidenceText(0.0), "0.00");
  EXPECT_EQ(ConfidenceText(0.325), "0.33");
  EXPECT_EQ(ConfidenceText(1.0), "1.00");
  EXPECT_EQ(ConfidenceText(7.0), "1.00");
  EXPECT_EQ(ConfidenceText(std::nan("")), "0.00");
}

}  // namespace
}  // namespace orvake
