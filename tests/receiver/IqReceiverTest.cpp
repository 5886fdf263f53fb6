#include "receiver/IqReceiver.h"

#include "receiver/AudioToIq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "error/Error.h"

namespace orvake {
namespace {

constexpr double kPi = std::numbers::pi;

// Interleaved I/Q of complex tones (frequency Hz, amplitude) at `rate`.
std::vector<float> Tones(int rate, double seconds,
                         std::initializer_list<std::pair<double, double>> tones) {
  const auto n = static_cast<std::size_t>(rate * seconds);
  std::vector<float> iq(2 * n);
  for (const auto& [hz, amplitude] : tones) {
    for (std::size_t i = 0; i < n; ++i) {
      const double phase = 2 * kPi * std::fmod(hz * static_cast<double>(i) / rate, 1.0);
      iq[2 * i] += static_cast<float>(amplitude * std::cos(phase));
      iq[2 * i + 1] += static_cast<float>(amplitude * std::sin(phase));
    }
  }
  return iq;
}

// The audio of `iq` after the first half second (the filters settled).
std::vector<double> Receive(int rate, double shiftHz, const std::vector<float>& iq) {
  std::vector<double> audio;
  IqReceiver receiver(IqLayout::kCf32le, rate, shiftHz, [&](std::span<const float> a) {
    audio.insert(audio.end(), a.begin(), a.end());
  });
  // In uneven pieces, as a pipe delivers them.
  std::span<const float> rest(iq);
  for (std::size_t piece = 2 * 777; !rest.empty(); piece = piece * 3 % 40'000 + 2) {
    const std::size_t take = std::min(rest.size(), piece);
    receiver.ReceiveComplex(rest.first(take));
    rest = rest.subspan(take);
  }
  const std::size_t settle = IqReceiver::kAudioRateHz / 2;
  return audio.size() > settle ? std::vector<double>(audio.begin() + settle, audio.end())
                               : std::vector<double>{};
}

double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x)
    sum += v * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The amplitude of the audio's component at `hz` (a single-bin DFT).
double AmplitudeAt(const std::vector<double>& x, double hz) {
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum +=
        x[i] * std::polar(1.0, -2 * kPi * hz * static_cast<double>(i) / IqReceiver::kAudioRateHz);
  }
  return 2 * std::abs(sum) / static_cast<double>(x.size());
}

double Db(double ratio) {
  return 20 * std::log10(ratio);
}

// A tone at baseband F comes out as the audio tone F - S at the stated
// scale, across the pass band, at every rate and shift.
TEST(IqReceiver, UpperSidebandToneComesOutAtItsFrequencyMinusTheShift) {
  const struct {
    int rate;
    double shiftHz;
    double audioHz;
  } cases[] = {
      {240'000, 0, 1000},       {240'000, 0, 300},         {240'000, 0, 3800},
      {48'000, -150, 900},      {2'400'000, 0, 1000},      {2'400'000, 1234.5, 620},
      {3'200'000, -2500, 1150}, {1'024'000, 40'000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " S/s, shift " << c.shiftHz << ", tone " << c.audioHz);
    const double amplitude = 0.01;
    const auto audio =
        Receive(c.rate, c.shiftHz, Tones(c.rate, 1.5, {{c.audioHz + c.shiftHz, amplitude}}));
    ASSERT_GT(audio.size(), 7000u);
    const double expected = amplitude * std::sqrt(c.rate / 8192.0);
    EXPECT_NEAR(Db(AmplitudeAt(audio, c.audioHz) / expected), 0.0, 0.2);
    // All of it there: nothing else in the audio.
    EXPECT_NEAR(Rms(audio) / (expected / std::sqrt(2.0)), 1.0, 0.02);
  }
}

// What must not be heard: the lower sideband (F < S) and whatever could
// fold into the audio on the way down to 8192 samples/s. Each such tone,
// alone, gives at most -60 dB of what the same tone in the upper sideband
// gives, wherever it would land.
TEST(IqReceiver, LowerSidebandAndImagesAreSixtyDecibelsDown) {
  for (const int rate : {48'000, 240'000, 2'400'000}) {
    for (const double shift : {0.0, 150.0}) {
      if (rate > 1'000'000 && shift != 0.0) {
        continue;  // the costly rate once
      }
      SCOPED_TRACE(testing::Message() << rate << " S/s, shift " << shift);
      const double amplitude = 0.1;
      const double wanted =
          Rms(Receive(rate, shift, Tones(rate, 1.0, {{shift + 1000, amplitude}})));
      ASSERT_GT(wanted, 0.0);
      // Relative to the shift: the lower sideband's mirror tones, tones just
      // past either end of the pass band and the real audio's fold (4300 Hz
      // would land at 3892 Hz), and the images of the decimation.
      const double unwanted[] = {-1000,        -300,         -3800,         -150,
                                 -4100,        4300,         5000,          8192 - 1000,
                                 8192 + 1000,  16384 + 1000, -16384 + 1000, 16384 - 1000,
                                 -8192 - 1000, 20'000,       -20'000};
      for (const double offset : unwanted) {
        if (std::abs(shift + offset) >= rate / 2.0) {
          continue;
        }
        const double heard =
            Rms(Receive(rate, shift, Tones(rate, 1.0, {{shift + offset, amplitude}})));
        EXPECT_LE(Db(heard / wanted), -60.0) << "offset " << offset;
      }
    }
  }
}

// The same samples in each layout give the same audio (to the layout's
// own rounding), however the bytes are cut.
TEST(IqReceiver, EveryLayoutGivesTheSameAudio) {
  const int rate = 96'000;
  const auto iq = Tones(rate, 1.0, {{900, 0.4}, {-700, 0.2}});
  const auto reference = Receive(rate, 0, iq);
  const struct {
    IqLayout layout;
    double tolerance;  // of the audio's RMS
  } layouts[] = {{IqLayout::kCu8, 0.03},
                 {IqLayout::kCs8, 0.03},
                 {IqLayout::kCs16le, 1e-3},
                 {IqLayout::kCf32le, 1e-6}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(IqLayoutName(l.layout));
    std::vector<std::uint8_t> bytes;
    for (float v : iq) {
      switch (l.layout) {
        case IqLayout::kCu8:
          bytes.push_back(static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * v)));
          break;
        case IqLayout::kCs8:
          bytes.push_back(
              static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(128 * v))));
          break;
        case IqLayout::kCs16le: {
          const auto s = static_cast<std::int16_t>(std::lround(32768 * v));
          bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
          bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
          break;
        }
        case IqLayout::kCf32le: {
          std::uint8_t b[4];
          std::memcpy(b, &v, 4);
          bytes.insert(bytes.end(), b, b + 4);
          break;
        }
      }
    }
    std::vector<double> audio;
    IqReceiver receiver(l.layout, rate, 0, [&](std::span<const float> a) {
      audio.insert(audio.end(), a.begin(), a.end());
    });
    // Cut through pairs: 1, 2, 3 ... bytes at a time, then the rest.
    std::span<const std::uint8_t> rest(bytes);
    for (std::size_t take = 1; take < 40 && !rest.empty(); ++take) {
      receiver.Receive(rest.first(std::min(take, rest.size())));
      rest = rest.subspan(std::min(take, rest.size()));
    }
    receiver.Receive(rest);
    EXPECT_EQ(receiver.PairsTaken(), iq.size() / 2);
    audio.erase(audio.begin(), audio.begin() + IqReceiver::kAudioRateHz / 2);
    ASSERT_EQ(audio.size(), reference.size());
    double diff = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      diff += (audio[i] - reference[i]) * (audio[i] - reference[i]);
    }
    EXPECT_LE(std::sqrt(diff / audio.size()), l.tolerance * Rms(reference));
  }
}

// Moving the shift moves the tone from that sample on, with no click: the
// audio stays one tone of one level.
TEST(IqReceiver, AShiftChangedOnTheWayMovesTheToneWithoutAJump) {
  const int rate = 240'000;
  const auto iq = Tones(rate, 4.0, {{1100, 0.05}});
  std::vector<double> audio;
  IqReceiver receiver(IqLayout::kCf32le, rate, 0, [&](std::span<const float> a) {
    audio.insert(audio.end(), a.begin(), a.end());
  });
  const std::size_t half = iq.size() / 2 & ~std::size_t{1};
  receiver.ReceiveComplex(std::span<const float>(iq).first(half));
  receiver.SetShiftHz(200);
  EXPECT_EQ(receiver.ShiftHz(), 200);
  receiver.ReceiveComplex(std::span<const float>(iq).subspan(half));
  const std::size_t mid = audio.size() / 2;
  const std::vector<double> before(audio.begin() + 4096, audio.begin() + mid - 2048);
  const std::vector<double> after(audio.begin() + mid + 2048, audio.end());
  const double expected = 0.05 * std::sqrt(rate / 8192.0);
  EXPECT_NEAR(AmplitudeAt(before, 1100) / expected, 1.0, 0.02);
  EXPECT_NEAR(AmplitudeAt(after, 900) / expected, 1.0, 0.02);
  double largest = 0;
  for (double v : audio)
    largest = std::max(largest, std::abs(v));
  EXPECT_LE(largest, expected * 1.05);
}

TEST(IqReceiver, RefusesARateOutsideItsRange) {
  const auto none = [](std::span<const float>) {};
  EXPECT_THROW(IqReceiver(IqLayout::kCu8, 47'999, 0, none), Error);
  EXPECT_THROW(IqReceiver(IqLayout::kCu8, 3'200'001, 0, none), Error);
  EXPECT_NO_THROW(IqReceiver(IqLayout::kCu8, 48'000, 0, none));
}

// A recording's audio made into I/Q and received again at the matching
// shift is the recording again: the same tone at the same level; at another
// shift it is moved by the difference, and the drift moves it on with time.
TEST(AudioToIq, ReceivedAtTheMatchingShiftTheAudioComesBack) {
  const struct {
    IqLayout layout;
    int rate;
    double offsetHz;
    double shiftHz;
    double heardHz;  // where the 900 Hz tone is heard
  } cases[] = {
      {IqLayout::kCu8, 240'000, 100, 100, 900},
      {IqLayout::kCu8, 48'000, 250, 100, 1050},
      {IqLayout::kCs16le, 2'400'000, -300, -300, 900},
      {IqLayout::kCf32le, 96'000, 0, 0, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << IqLayoutName(c.layout) << " " << c.rate);
    std::vector<std::uint8_t> audio(3 * IqReceiver::kAudioRateHz);
    for (std::size_t i = 0; i < audio.size(); ++i) {
      audio[i] = static_cast<std::uint8_t>(
          std::lround(128 + 40 * std::sin(2 * kPi * 900.0 * static_cast<double>(i) / 8192)));
    }
    AudioToIq sky(c.layout, c.rate, c.offsetHz, 0.0);
    std::string iq;
    for (std::size_t at = 0; at < audio.size(); at += 1000) {
      sky.Put(std::span(audio).subspan(at, std::min<std::size_t>(1000, audio.size() - at)), iq);
    }
    EXPECT_NEAR(static_cast<double>(iq.size()) / IqPairBytes(c.layout), 3.0 * c.rate,
                c.rate * 0.01);
    std::vector<double> back;
    IqToWave receiver(c.layout, c.rate, c.shiftHz, [&](std::span<const std::uint8_t> s) {
      for (std::uint8_t b : s)
        back.push_back(b - 128.0);
    });
    receiver.Receive(std::span(reinterpret_cast<const std::uint8_t*>(iq.data()), iq.size()));
    ASSERT_GT(back.size(), 16384u);
    const std::vector<double> steady(back.begin() + 8192, back.begin() + 16384);
    EXPECT_NEAR(AmplitudeAt(steady, c.heardHz), 40.0, 1.0);
  }
  // 60 Hz an hour: after half a minute, half a hertz more.
  AudioToIq drifting(IqLayout::kCf32le, 48'000, 100, 3600.0 * 60);
  std::string out;
  std::vector<std::uint8_t> second(IqReceiver::kAudioRateHz, 128);
  drifting.Put(second, out);
  EXPECT_NEAR(drifting.OffsetHzNow(), 100 + 60, 0.5);
}

}  // namespace
}  // namespace orvake
