/*
 * Builds test signals as raw device bytes, runs them through a WaveConverter and checks the bytes
 * that its sink receives. Encode turns a per-channel function of the frame number into interleaved
 * samples, and ConvertAll feeds them in whole or in pieces, flushes, and returns the collected
 * output. The tests then examine rate, amplitude, channel averaging, rounding and clipping,
 * independence from how the input is cut, and the layouts that the constructor refuses.
 */
#include "audio/WaveConverter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "AudioSignal.h"

namespace orvake {
namespace {

using Format = WaveConverter::SampleFormat;

// Interleaved frames of one format, written as a device would deliver them.
std::vector<std::uint8_t> Encode(Format format, int channels, std::size_t frames,
                                 const auto& channelValue) {
  const std::size_t width = WaveConverter::BytesPerSample(format);
  // Sized exactly: p moves on by width once per channel per frame, so it ends one past the last
  // byte.
  std::vector<std::uint8_t> bytes(frames * static_cast<std::size_t>(channels) * width);
  std::uint8_t* p = bytes.data();
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double x = channelValue(f, c);  // full scale [-1, 1)
      switch (format) {
        // Silence is 128, and the factor 127 keeps full scale within 1 to 255.
        case Format::UInt8: {
          *p = static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * x));
          break;
        }
        // Integer formats need x within [-1, 1]; only Float32 can carry the levels beyond full
        // scale that the clipping test uses.
        case Format::Int16: {
          const auto v = static_cast<std::int16_t>(std::lround(32767.0 * x));
          // p is a plain byte pointer, so the value is copied in bytewise rather than stored
          // through a cast pointer.
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case Format::Int32: {
          const auto v = static_cast<std::int32_t>(std::llround(2147483647.0 * x));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case Format::Float32: {
          const auto v = static_cast<float>(x);
          std::memcpy(p, &v, sizeof v);
          break;
        }
      }
      p += width;
    }
  }
  return bytes;
}

// Feeds `bytes` in pieces of the given sizes (cycled), then flushes.
std::vector<std::uint8_t> ConvertAll(Format format, int channels, int rateHz,
                                     const std::vector<std::uint8_t>& bytes,
                                     std::vector<std::size_t> pieces = {}) {
  std::vector<std::uint8_t> out;
  // The sink refers to out, which is declared first and so outlives the converter.
  WaveConverter converter(format, channels, rateHz, [&out](std::span<const std::uint8_t> s) {
    out.insert(out.end(), s.begin(), s.end());
  });
  if (pieces.empty()) {
    converter.Convert(bytes);
  } else {
    std::size_t at = 0;
    // At least one piece size must be non-zero, or the position would never reach the end.
    for (std::size_t k = 0; at < bytes.size(); ++k) {
      // The last piece is cut to what remains: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
      const std::size_t n = std::min(pieces[k % pieces.size()], bytes.size() - at);
      converter.Convert(std::span(bytes).subspan(at, n));
      at += n;
    }
  }
  // Flushing before the return lets whatever it delivers count towards the output length.
  converter.Flush();
  return out;
}

// The division is in floating point. At 48000 Hz a 1000 Hz tone repeats every 48 frames and peaks
// at frame 12.
double Tone(std::size_t frame, int rateHz, double hz, double amplitude) {
  return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rateHz);
}

TEST(AudioWaveConverter, ToneComesOutAt8192HzUnsigned8BitMono) {
  struct Case {
    Format format;
    int channels;
    int rateHz;
  };
  // The rates lie on both sides of 8192 Hz: 8000 has to be raised, the others lowered.
  const Case cases[] = {
      {Format::Float32, 2, 48000}, {Format::Int16, 2, 48000}, {Format::Int16, 1, 44100},
      {Format::Int32, 2, 96000},   {Format::UInt8, 1, 16000}, {Format::Float32, 6, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << ", " << c.channels
                                    << " channels, " << c.rateHz << " Hz");
    const std::size_t frames = static_cast<std::size_t>(c.rateHz) * 2;  // two seconds
    // Each channel carries the same tone, so averaging leaves its amplitude unchanged.
    const auto bytes = Encode(c.format, c.channels, frames,
                              [&](std::size_t f, int) { return Tone(f, c.rateHz, 1000.0, 0.5); });
    // Odd pieces, most not ending on a frame.
    const auto out = ConvertAll(c.format, c.channels, c.rateHz, bytes, {1, 4093, 7, 517});

    EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * 8192.0, 2.0);
    // The block below ends at sample 10240, so a shorter output must stop the test here.
    ASSERT_GE(out.size(), 12288u);
    // One block from the settled middle: 1000 Hz is bin 500 at 2 Hz per bin,
    // amplitude 0.5 of full scale is 64 sample units.
    const std::span<const std::uint8_t> block(out.data() + 6144, 4096);
    EXPECT_NEAR(test::BinAmplitude(block, 500), 64.0, 1.0);
    // The block holds exactly 500 periods of the tone, so even the neighbouring bins 499 and 501
    // should stay almost empty.
    for (int k : {0, 250, 499, 501, 750, 1500}) {
      EXPECT_LT(test::BinAmplitude(block, k), 0.5) << "bin " << k;
    }
    EXPECT_LE(test::MaxDeviation(block), 65);
  }
}

TEST(AudioWaveConverter, AveragesChannels) {
  // Opposite channels cancel; a level on one channel of two counts half.
  const int rate = 48000;
  const std::size_t frames = rate;
  const auto opposite = Encode(Format::Int16, 2, frames, [&](std::size_t f, int c) {
    // lround treats both signs alike, so the two encoded samples sum to exactly zero.
    return (c == 0 ? 1.0 : -1.0) * Tone(f, rate, 1000.0, 0.5);
  });
  const auto cancelled = ConvertAll(Format::Int16, 2, rate, opposite);
  ASSERT_GT(cancelled.size(), 4096u);
  EXPECT_EQ(test::MaxDeviation(std::span(cancelled).subspan(1024, 4096)), 0);

  const auto oneSide =
      Encode(Format::Float32, 2, frames, [](std::size_t, int c) { return c == 0 ? 0.5 : 0.0; });
  const auto half = ConvertAll(Format::Float32, 2, rate, oneSide);
  ASSERT_GT(half.size(), 4096u);
  for (std::size_t i = 1024; i < 5120; ++i) {
    // 0.5 and 0.0 average to 0.25, which is 32 units above the zero line at 128.
    ASSERT_EQ(half[i], 128 + 32) << "sample " << i;
  }
}

TEST(AudioWaveConverter, RoundsAndClipsToTheByteRange) {
  struct Case {
    double level;  // steady input, full scale
    int expected;
  };
  // 0.999 gives 128 + 127.87, which would round to 256 and is held at 255.
  const Case cases[] = {
      {0.0, 128},          {0.25, 160}, {-0.25, 96}, {0.999, 255},
      {2.0, 255},          {-1.0, 0},   {-3.0, 0},   {0.8 / 128.0, 129},  // 128.8 rounds up
      {0.3 / 128.0, 128},                                                 // 128.3 rounds down
      {-0.8 / 128.0, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    const auto bytes = Encode(Format::Float32, 1, 24000, [&](std::size_t, int) { return c.level; });
    const auto out = ConvertAll(Format::Float32, 1, 48000, bytes);
    ASSERT_GT(out.size(), 3000u);
    // Half a second of input yields about 4096 samples; the range checked keeps clear of both
    // ends.
    for (std::size_t i = 1000; i < 3000; ++i) {
      ASSERT_EQ(out[i], c.expected) << "sample " << i;
    }
  }
}

TEST(AudioWaveConverter, OutputDoesNotDependOnHowTheInputIsCut) {
  const int rate = 44100;
  // The channels carry 700 and 1000 Hz, so joining the wrong bytes into a frame would alter the
  // average.
  const auto bytes = Encode(Format::Int16, 2, 30000, [&](std::size_t f, int c) {
    return Tone(f, rate, 700.0 + 300.0 * c, 0.4);
  });
  const auto whole = ConvertAll(Format::Int16, 2, rate, bytes);
  // One byte at a time splits every 16-bit sample across two calls.
  const auto bySample = ConvertAll(Format::Int16, 2, rate, bytes, {1});
  const auto ragged = ConvertAll(Format::Int16, 2, rate, bytes, {3, 5000, 2, 11, 64});
  EXPECT_EQ(bySample, whole);
  EXPECT_EQ(ragged, whole);
}

TEST(AudioWaveConverter, RefusesUnusableLayouts) {
  // The sink is usable, so only the channel count or the rate can cause the refusal.
  auto sink = [](std::span<const std::uint8_t>) {};
  EXPECT_THROW(WaveConverter(Format::Int16, 0, 48000, sink), WaveConverterError);
  EXPECT_THROW(WaveConverter(Format::Int16, WaveConverter::kMaxChannels + 1, 48000, sink),
               WaveConverterError);
  EXPECT_THROW(WaveConverter(Format::Int16, 2, 0, sink), WaveConverterError);
}

}  // namespace
}  // namespace orvake
