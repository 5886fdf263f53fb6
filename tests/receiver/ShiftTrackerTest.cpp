#include "receiver/ShiftTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace orvake {
namespace {

// A sky in a closed loop with the tracker: noise, and every 20 s an echo of
// 1.5 s (a tone 25 dB over the noise's bin) at baseband `echoesHz` plus
// `driftHzPerHour`; heard at the baseband minus the tracker's shift, as
// the receiver would give it. Runs `minutes` of sample time and returns the
// shift at the end of each minute.
struct Loop {
  ShiftTracker tracker;
  double echoesHz;
  double driftHzPerHour = 0;
  int f1 = 1000;
  int f2 = 800;
  std::vector<std::string> lines = {};
  std::mt19937 random{3};
  std::uint64_t sample = 0;
  double phase = 0;

  std::vector<double> Run(int minutes) {
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<double> shifts;
    std::vector<std::uint8_t> piece(1024);
    for (int m = 0; m < minutes; ++m) {
      for (int p = 0; p < 60 * ShiftTracker::kRateHz / 1024; ++p) {
        for (std::uint8_t& s : piece) {
          const double t = static_cast<double>(sample++) / ShiftTracker::kRateHz;
          const double heard = echoesHz + driftHzPerHour * t / 3600 - tracker.ShiftHz();
          phase += heard / ShiftTracker::kRateHz;
          const bool echo = std::fmod(t, 20.0) < 1.5;
          const double v = noise(random) + (echo ? 30 * std::sin(2 * std::numbers::pi * phase) : 0);
          s = static_cast<std::uint8_t>(std::clamp(std::lround(128 + v), 0L, 255L));
        }
        tracker.Take(piece, f1, f2, lines);
      }
      shifts.push_back(tracker.ShiftHz());
    }
    return shifts;
  }
};

// Echoes 250 Hz above the band's centre: the shift walks there at 10 Hz a
// minute at most, says so once every 20 Hz, and keeps them at the centre
// while the tuning drifts 60 Hz an hour.
TEST(ShiftTracker, MovesTheEchoesToTheBandCentreAtTenHertzAMinuteAtMost) {
  Loop loop{ShiftTracker(0.0, true), 900 + 250, 60};
  const std::vector<double> shifts = loop.Run(60);
  double before = 0;
  for (std::size_t m = 0; m < shifts.size(); ++m) {
    EXPECT_LE(std::abs(shifts[m] - before), 10.0 + 1e-9) << "minute " << m;
    before = shifts[m];
  }
  // At the centre after half an hour, and still there (the drift followed).
  for (std::size_t m = 35; m < shifts.size(); ++m) {
    const double heard = 1150 + 60.0 * (m + 1) / 60 - shifts[m];
    EXPECT_NEAR(heard, 900, 12) << "minute " << m;
  }
  ASSERT_TRUE(loop.tracker.EchoesAtHz());
  EXPECT_NEAR(*loop.tracker.EchoesAtHz(), 900, 12);
  // About 310 Hz moved in all: a line every 20 Hz.
  EXPECT_GE(loop.lines.size(), 14u);
  EXPECT_LE(loop.lines.size(), 16u);
  EXPECT_EQ(loop.lines.front().rfind("I/Q shift now 20 Hz: the echoes sit at ", 0), 0u)
      << loop.lines.front();
}

// A fixed shift (--iq-shift) is never moved; an audio input is never
// retuned but warned of once when its echoes sit near an edge.
TEST(ShiftTracker, AFixedShiftStaysAndAnAudioInputIsWarnedOfOnce) {
  Loop fixed{ShiftTracker(40.0, false), 1150};
  const auto shifts = fixed.Run(8);
  for (double s : shifts) {
    EXPECT_EQ(s, 40.0);
  }
  ASSERT_TRUE(fixed.tracker.EchoesAtHz());
  EXPECT_NEAR(*fixed.tracker.EchoesAtHz(), 1110, 3);
  EXPECT_TRUE(fixed.tracker.NearEdge());
  ASSERT_EQ(fixed.lines.size(), 1u);
  EXPECT_EQ(fixed.lines[0],
            "the echoes sit at 1110 Hz, outside the band (800-1000 Hz): echoes may go "
            "uncounted; retune the receiver or move the band");

  Loop edge{ShiftTracker(0.0, false), 990};
  edge.Run(8);
  EXPECT_TRUE(edge.tracker.NearEdge());
  ASSERT_EQ(edge.lines.size(), 1u);
  EXPECT_NE(edge.lines[0].find("within 20 Hz of an edge of the band (800-1000 Hz)"),
            std::string::npos);

  Loop centred{ShiftTracker(0.0, false), 905};
  centred.Run(8);
  EXPECT_FALSE(centred.tracker.NearEdge());
  EXPECT_TRUE(centred.lines.empty());
}

}  // namespace
}  // namespace orvake
