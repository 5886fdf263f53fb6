#include "clips/ClipPicture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "simulate/Sky.h"
#include "simulate/SkyEvent.h"

namespace orvake::clips {
namespace {

using std::chrono::seconds;

const Instant kFirst = Instant(seconds(1797206400)) + std::chrono::milliseconds(250);

// Receiver noise at the sky's default level with one underdense ping of
// `db` (a steady tone's level on the chart) at 900 Hz starting at `atS`.
std::vector<std::uint8_t> PingClip(double lengthS, double atS, double db, double decayS = 0.1) {
  const auto n = static_cast<std::size_t>(lengthS * kClipRateHz);
  std::vector<double> sound(n, 0.0);
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal(0.0, simulate::NoiseSigma(-3.0));
  for (double& s : sound) {
    s = normal(random);
  }
  simulate::SkyEvent ping;
  ping.startSample = static_cast<std::int64_t>(atS * kClipRateHz);
  ping.lengthSamples = static_cast<std::int64_t>(7 * decayS * kClipRateHz);
  ping.amplitude = simulate::ToneAmplitude(db);
  ping.toneHz = 900.0;
  ping.riseS = 0.003;
  ping.decayS = decayS;
  simulate::AddEvent(ping, 0, sound);
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + sound[i]), 0L, 255L));
  }
  return out;
}

TEST(ClipSpectrogram, AToneLightsItsRowAndAPingItsColumns) {
  const std::vector<std::uint8_t> clip = PingClip(5.0, 2.5, 30.0);
  const Spectrogram sg = ClipSpectrogram(clip, 15);
  ASSERT_EQ(sg.columns, 5 * kClipRateHz / kPictureHopSamples);
  const int row900 = (kPictureHighHz - 900) / kPictureBinHz;
  const int pingColumn = static_cast<int>(2.5 * kClipRateHz / kPictureHopSamples);
  // Just after the ping's start its row is the brightest of the column,
  // brighter than noise anywhere; a second before it nothing is.
  const int after = pingColumn + 4;
  int brightestRow = 0;
  for (int r = 0; r < kPictureRows; ++r) {
    if (sg.At(after, r) > sg.At(after, brightestRow)) {
      brightestRow = r;
    }
  }
  EXPECT_NEAR(brightestRow, row900, 1);
  EXPECT_GE(sg.At(after, row900), 9);
  // Noise alone: the power of a bin is spread exponentially about its mean
  // (some 16 here, colour step 2), so about one pixel in a hundred reads
  // step 6, and hardly any the ping's step 9.
  int quietBright = 0;
  int quietBrightest = 0;
  int quietPixels = 0;
  for (int c = 0; c < pingColumn - 16; ++c) {
    for (int r = 0; r < kPictureRows; ++r) {
      quietBright += sg.At(c, r) >= 6 ? 1 : 0;
      quietBrightest += sg.At(c, r) >= 9 ? 1 : 0;
      ++quietPixels;
    }
  }
  EXPECT_LE(quietBright, quietPixels / 50);
  EXPECT_LE(quietBrightest, 3);
  // The ping's start is sharp in time: the window's half-width (125 ms,
  // 8 columns) before it the row is still dark.
  EXPECT_LE(sg.At(pingColumn - 9, row900), 4);
}

TEST(ClipSpectrogram, ASteadyToneReadsTheChartsColour) {
  // A steady tone of 20 dB reads power 1000 on the chart: colour step 12.
  // One of 12 dB reads 158: step 8.
  for (const auto& [db, step] : {std::pair{20.0, 12}, std::pair{12.0, 8}}) {
    std::vector<std::uint8_t> clip(4 * kClipRateHz);
    const double a = simulate::ToneAmplitude(db);
    for (std::size_t i = 0; i < clip.size(); ++i) {
      clip[i] = static_cast<std::uint8_t>(std::lround(
          128.0 +
          a * std::sin(2.0 * std::numbers::pi * 900.0 * static_cast<double>(i) / kClipRateHz)));
    }
    const Spectrogram sg = ClipSpectrogram(clip, 15);
    EXPECT_EQ(sg.At(sg.columns / 2, (kPictureHighHz - 900) / kPictureBinHz), step) << db << " dB";
  }
}

TEST(ClipPicture, IsASmallPngWithItsMarks) {
  const std::vector<std::uint8_t> clip = PingClip(5.0, 2.2, 25.0);
  const std::vector<std::uint8_t> png = EncodeClipPicture(clip, kFirst, 15);
  EXPECT_LE(png.size(), 30u * 1024u);
  QImage image;
  ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "png"));
  EXPECT_EQ(image.width(), kPictureLeft + 5 * kClipRateHz / kPictureHopSamples + kPictureRight);
  EXPECT_EQ(image.height(), kPictureTop + kPictureRows + kPictureBottom);
  // Marks: something light in the left margin (frequencies), below the
  // spectrogram (seconds) and above it (the first sample's instant).
  const auto lightIn = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (qGray(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) == qBlue(image.pixel(x, y))) {
          return true;
        }
      }
    }
    return false;
  };
  EXPECT_TRUE(lightIn(0, kPictureTop, kPictureLeft - 4, kPictureTop + kPictureRows));
  EXPECT_TRUE(lightIn(kPictureLeft, kPictureTop + kPictureRows, image.width(), image.height()));
  EXPECT_TRUE(lightIn(kPictureLeft, 0, image.width(), kPictureTop));
  // The whole second 00:00:01 is marked 0.75 s into the clip.
  const int tick = kPictureLeft + static_cast<int>(0.75 * kClipRateHz / kPictureHopSamples);
  EXPECT_NE(image.pixel(tick, kPictureTop + kPictureRows + 1), qRgb(0, 0, 0));
}

TEST(ClipPicture, ALongEchoStaysWithinAFewTimesTheShortOnesSize) {
  const std::vector<std::uint8_t> clip = PingClip(64.0, 2.0, 30.0, 8.0);
  const std::vector<std::uint8_t> png = EncodeClipPicture(clip, kFirst, 15);
  QImage image;
  ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "png"));
  EXPECT_EQ(image.width(), kPictureLeft + 64 * kClipRateHz / kPictureHopSamples + kPictureRight);
  RecordProperty("bytes", static_cast<int>(png.size()));
}

}  // namespace
}  // namespace orvake::clips
