/*
 * Checks that a clip of echo sound and its label become a WAV file and a PNG picture on disk, and
 * that their texts, names and bytes are right. The tests build one synthetic clip and label around
 * a fixed instant, pass them to ClipWriter or straight to EncodeClipWav, then read the result back
 * with libsndfile, Python, Qt or a hand-written chunk walk. The expected names and texts all
 * derive from the two instants below, so changing either one changes them too. Each test that
 * writes files has its own temporary folder.
 */
#include "clips/ClipWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QImage>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "support/RunCommand.h"
#include "support/ScopedGuards.h"

namespace orvake::clips {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// An echo logged at 2026-12-14 23:59:58 UTC whose clip began 2 s before,
// 123456.7 us past that second.
const Instant kStart = Instant(seconds(1797292798));
const Instant kFirst = kStart - seconds(2) + std::chrono::nanoseconds(123456700);

Clip MakeClip(std::size_t samples) {
  Clip clip;
  clip.echoStart = kStart;
  clip.echoEnd = kStart + seconds(1);
  clip.firstSample = kFirst;
  clip.samples.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    // A square wave: five samples at 168, then five at 88. Ten samples a cycle at 8192 Hz is 819.2
    // Hz, inside the label's 800-1000 Hz band.
    clip.samples[i] = static_cast<std::uint8_t>(128 + 40 * ((i / 5) % 2 == 0 ? 1 : -1));
  }
  return clip;
}

ClipLabel MakeLabel() {
  ClipLabel label;
  label.station = "XX_TEST";
  label.bandLowHz = 800;
  label.bandHighHz = 1000;
  label.onset = kStart + std::chrono::microseconds(412345);
  label.onsetErrorMs = 1.5;
  return label;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ClipText, UtcInstantsToTheMicroAndTheMilli) {
  // The instant ends in .1234567, so this holds only if microseconds are cut off; rounding would
  // give .123457.
  EXPECT_EQ(UtcMicros(kFirst), "2026-12-14T23:59:56.123456Z");
  EXPECT_EQ(UtcMillis(kFirst), "2026-12-14 23:59:56.123");
  // Milliseconds are rounded instead: 23:59:57.9996 must carry into the next second.
  EXPECT_EQ(UtcMillis(kStart - std::chrono::microseconds(400)), "2026-12-14 23:59:58.000");
  // Before 1970 the count is negative (-0.999995 s), so the second has to be floored; truncating
  // toward zero would name 00:00:00.
  EXPECT_EQ(UtcMicros(Instant(seconds(-1)) + std::chrono::microseconds(5)),
            "1969-12-31T23:59:59.000005Z");
}

TEST(ClipWriter, WritesTheClipAndItsPictureUnderTheEchosUtcSecond) {
  test::ScopedTempFolder dir("orvake-clips");
  ClipWriter writer(dir.Path() / "clips");
  const Clip clip = MakeClip(5 * kClipRateHz + 1);  // an odd length: the data chunk is padded
  const WrittenClip written = writer.Write(clip, MakeLabel());
  // The name comes from the echo's start, 23:59:58, not from the first sample two seconds earlier.
  EXPECT_EQ(written.wav, dir.Path() / "clips/2026-12-14/235958.wav");
  EXPECT_EQ(written.png, dir.Path() / "clips/2026-12-14/235958.png");

  // libsndfile reads it back: format, every sample and the INFO fields.
  SF_INFO info{};
  SNDFILE* file = sf_open(written.wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 8192);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(clip.samples.size()));
  std::vector<short> read(clip.samples.size());
  ASSERT_EQ(sf_read_short(file, read.data(), static_cast<sf_count_t>(read.size())),
            static_cast<sf_count_t>(read.size()));
  for (std::size_t i = 0; i < read.size(); ++i) {
    // libsndfile widens unsigned 8-bit sound to 16 bits around zero, so 168 reads as 10240 and 88
    // as -10240.
    ASSERT_EQ(read[i], (clip.samples[i] - 128) * 256) << "sample " << i;
  }
  const auto text = [&](int id) {
    // A missing field comes back as null, which std::string must not be built from.
    const char* s = sf_get_string(file, id);
    return std::string(s != nullptr ? s : "(none)");
  };
  EXPECT_EQ(text(SF_STR_ARTIST), "XX_TEST");
  EXPECT_EQ(text(SF_STR_DATE), "2026-12-14T23:59:56.123456Z");
  EXPECT_EQ(text(SF_STR_TITLE), "XX_TEST echo 2026-12-14T23:59:58.000000Z");
  EXPECT_EQ(text(SF_STR_COMMENT),
            "station=XX_TEST first_sample_utc=2026-12-14T23:59:56.123456Z band_hz=800-1000 "
            "onset_utc=2026-12-14T23:59:58.412345Z onset_error_ms=1.5");
  sf_close(file);

  // So does python's wave module, and the INFO chunk is where a RIFF reader
  // looks for it.
  const test::CommandOutput py = test::RunCommand(
      "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" " +
      written.wav.string());
  EXPECT_EQ(py.status, 0);
  // 5 * 8192 + 1 frames: the pad byte after the odd-length data must not count as sound.
  EXPECT_EQ(py.text, "1 1 8192 40961\n");

  // The picture beside it is a PNG of the clip.
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(written.png.string()), "png"));
}

TEST(ClipWriter, NeverReplacesAFileButTakesTheNextFreeNumber) {
  test::ScopedTempFolder dir("orvake-clips");
  ClipWriter writer(dir.Path());
  const fs::path day = dir.Path() / "2026-12-14";
  fs::create_directories(day);
  // Someone's file holds the first name of the picture only.
  { std::ofstream(day / "235958.png") << "keep me"; }
  const Clip clip = MakeClip(4 * kClipRateHz);
  const WrittenClip first = writer.Write(clip, MakeLabel());
  // The pair shares one number, so a taken picture name moves the sound to -2 as well, though
  // 235958.wav is free.
  EXPECT_EQ(first.wav, day / "235958-2.wav");
  EXPECT_EQ(first.png, day / "235958-2.png");
  EXPECT_FALSE(fs::exists(day / "235958.wav"));
  const WrittenClip second = writer.Write(clip, MakeLabel());
  EXPECT_EQ(second.wav, day / "235958-3.wav");
  std::ifstream kept(day / "235958.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  // The same clip and label give the same bytes, whatever number the file gets.
  EXPECT_EQ(ReadBytes(first.wav), ReadBytes(second.wav));
}

TEST(ClipWriter, AFolderThatCannotBeMadeLeavesNothingAndSaysWhy) {
  test::ScopedTempFolder dir("orvake-clips");
  { std::ofstream(dir.Path() / "clips") << "a file, not a folder"; }
  // Built outside the try block: the constructor has to accept the bad path, and the error is
  // expected from Write.
  ClipWriter writer(dir.Path() / "clips");
  try {
    writer.Write(MakeClip(100), MakeLabel());
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find((dir.Path() / "clips/2026-12-14").string()),
              std::string::npos)
        << e.what();
  }
  // The 20 bytes of the blocking file's text, so it was neither replaced nor extended.
  EXPECT_EQ(fs::file_size(dir.Path() / "clips"), 20u);
}

TEST(ClipWavLayout, HeaderAndInfoChunkAreWellFormed) {
  Clip clip = MakeClip(10);
  ClipLabel label = MakeLabel();
  // Without an onset the comment field must leave out onset_utc altogether, as the last check
  // confirms.
  label.onset.reset();
  const std::vector<std::uint8_t> wav = EncodeClipWav(clip, label);
  const auto le32 = [&](std::size_t at) {
    // Widened before shifting, since a byte promotes to a signed int and a high one shifted by 24
    // would not fit.
    return static_cast<std::uint32_t>(wav[at]) | static_cast<std::uint32_t>(wav[at + 1]) << 8 |
           static_cast<std::uint32_t>(wav[at + 2]) << 16 |
           static_cast<std::uint32_t>(wav[at + 3]) << 24;
  };
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(4), wav.size() - 8);
  // Walk the chunks: each size fits, every size is padded to even.
  std::size_t at = 12;
  std::vector<std::string> ids;
  while (at + 8 <= wav.size()) {
    ids.emplace_back(wav.begin() + static_cast<std::ptrdiff_t>(at),
                     wav.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const std::uint32_t size = le32(at + 4);
    // Steps over the 8-byte chunk header, the body and its pad byte: a size of 5 moves on by 14.
    at += 8 + size + size % 2;
  }
  // A size too large would overshoot the end, and stray bytes would leave the walk short of it.
  EXPECT_EQ(at, wav.size());
  EXPECT_EQ(ids, (std::vector<std::string>{"fmt ", "LIST", "data"}));
  const std::string all(wav.begin(), wav.end());
  EXPECT_NE(all.find("band_hz=800-1000"), std::string::npos);
  EXPECT_EQ(all.find("onset_utc"), std::string::npos);
}

}  // namespace
}  // namespace orvake::clips
