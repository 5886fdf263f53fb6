// The live station's echo times against the replay's: the real orvake reads
// its standard input, fed by the test at the pace of a sound card, with its
// wall clock moved by libfaketime by a whole number of seconds so that the
// first sample falls on a whole second; orvake-replay reads the same samples
// with --start at that second. Both log each echo at the start of the second
// in which the level first reached the threshold.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/StationE2e.h"

namespace orvake::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr int kRateHz = 8192;
constexpr int kPieceSamples = 512;  // 1/16 s, as a sound card's period
constexpr int kSeconds = 18;
// The moved clock's reading at the first sample: 2026-12-16 12:00:00 UTC.
constexpr std::int64_t kFirstSampleEpoch = 1797422400;

// Silence, and a 1000 Hz tone (amplitude 40) from 6.0 s to 9.0 s and from
// 12.5 s to 14.0 s: echoes logged at 12:00:06 (3 s) and 12:00:12 (2 s).
std::string Samples() {
  std::string s(static_cast<std::size_t>(kRateHz * kSeconds), static_cast<char>(128));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRateHz;
    if ((t >= 6.0 && t < 9.0) || (t >= 12.5 && t < 14.0)) {
      const double v = 128.0 + 40.0 * std::sin(2.0 * M_PI * 1000.0 * t);
      s[i] = static_cast<char>(static_cast<unsigned char>(std::lround(v)));
    }
  }
  return s;
}

// The samples as a WAV file: unsigned 8-bit mono at 8192 samples/s.
std::string Wav(const std::string& samples) {
  std::string h;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](std::uint16_t v) {
    h.push_back(static_cast<char>(v & 0xff));
    h.push_back(static_cast<char>(v >> 8));
  };
  const auto n = static_cast<std::uint32_t>(samples.size());
  h += "RIFF";
  u32(36 + n);
  h += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRateHz);
  u32(kRateHz);  // bytes per second
  u16(1);        // block align
  u16(8);        // bits per sample
  h += "data";
  u32(n);
  return h + samples;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

void WriteStation(const QString& dir) {
  WriteFile(dir + QStringLiteral("/Create.txt"), "20\r\n1000\r\n800\r\n");
  WriteFile(dir + QStringLiteral("/Header.txt"), "E2E\r\nTest station\r\n");
}

TEST(EchoStartE2e, TheLiveStationLogsTheStartsTheReplayLogsForTheSameSamples) {
  const QString fakeTime = FakeTimeLibrary();
  if (fakeTime.isEmpty()) {
    GTEST_SKIP() << "libfaketime is not installed (scripts/setup)";
  }
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString live = tmp.filePath(QStringLiteral("live"));
  const QString replayed = tmp.filePath(QStringLiteral("replay"));
  ASSERT_TRUE(QDir().mkpath(live) && QDir().mkpath(replayed) &&
              QDir().mkpath(tmp.filePath(QStringLiteral("home"))));
  WriteStation(live);
  WriteStation(replayed);
  const std::string samples = Samples();
  WriteFile(tmp.filePath(QStringLiteral("rec.wav")), Wav(samples));

  // The first sample is written at a whole second of the real clock, two
  // seconds from now; the program's clock is moved so that it reads
  // 12:00:00 then.
  const auto firstSample = std::chrono::ceil<std::chrono::seconds>(Clock::now()) + 2s;
  const std::int64_t offset = kFirstSampleEpoch - firstSample.time_since_epoch() / 1s;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  QProcessEnvironment liveEnv = env;
  liveEnv.insert(QStringLiteral("LD_PRELOAD"), fakeTime);
  liveEnv.insert(QStringLiteral("FAKETIME"),
                 (offset >= 0 ? QStringLiteral("+") : QString()) + QString::number(offset));
  liveEnv.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
  QProcess station;
  station.setProcessEnvironment(liveEnv);
  station.start(
      QString::fromLatin1(ORVAKE_BINARY),
      {QStringLiteral("--headless"), QStringLiteral("--dir"), live, QStringLiteral("--input"),
       QStringLiteral("stdin"), QStringLiteral("--input-format"), QStringLiteral("u8:8192")});
  ASSERT_TRUE(station.waitForStarted(10000));

  // Each period is written when its last sample is due, as a sound card
  // hands it over. A writer held up for long (an overloaded machine) would
  // move the live times; that is told apart from a wrong start below.
  auto latest = Clock::duration::zero();
  for (std::size_t at = 0; at < samples.size(); at += kPieceSamples) {
    const auto due =
        firstSample + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(at + kPieceSamples) / kRateHz));
    std::this_thread::sleep_until(due);
    latest = std::max(latest, Clock::now() - due);
    station.write(samples.data() + at, kPieceSamples);
    station.waitForBytesWritten(1000);
  }
  station.closeWriteChannel();
  ASSERT_TRUE(station.waitForFinished(60000)) << station.readAllStandardError().toStdString();
  const std::string liveErr = station.readAllStandardError().toStdString();
  ASSERT_EQ(station.exitCode(), 0) << liveErr;

  QProcess replay;
  replay.setProcessEnvironment(env);
  replay.start(QString::fromLatin1(ORVAKE_REPLAY_EXE),
               {QStringLiteral("--dir"), replayed, QStringLiteral("--start"),
                QStringLiteral("2026-12-16 12:00:00"), QStringLiteral("--echo-log"),
                replayed + QStringLiteral("/echoes.csv"), tmp.filePath(QStringLiteral("rec.wav"))});
  ASSERT_TRUE(replay.waitForFinished(60000));
  ASSERT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();

  const auto replayRows = Lines(ReadFile(replayed + QStringLiteral("/echoes.csv")));
  ASSERT_EQ(replayRows.size(), 3u) << ReadFile(replayed + QStringLiteral("/echoes.csv"));
  EXPECT_TRUE(replayRows[1].starts_with("2026-12-16 12:00:06,3,")) << replayRows[1];
  EXPECT_TRUE(replayRows[2].starts_with("2026-12-16 12:00:12,2,")) << replayRows[2];

  if (latest > 400ms) {
    GTEST_SKIP() << "the test's writer fell behind the sound card's pace by "
                 << std::chrono::duration<double>(latest).count()
                 << " s: the live times cannot be compared";
  }
  const QString liveLog = live + QStringLiteral("/echoes-2026-12.csv");
  EXPECT_EQ(Lines(ReadFile(liveLog)), replayRows) << liveErr;
}

}  // namespace
}  // namespace orvake::e2e
