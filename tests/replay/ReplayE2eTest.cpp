// The real orvake-replay executable, run as a subprocess on recordings the
// tests write, in temporary station folders, with TZ=UTC.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestRecording.h"

namespace orvake::replay {
namespace {

namespace fs = std::filesystem;
using test::Burst;
using test::SampleFormat;
using test::Signal;
using test::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;    // standard error less the exact-transform line
  std::string exact;  // that line, which closes every finished replay
};

// Runs orvake-replay with `args` in the folder `cwd`, standard output and
// error captured in files.
// With `interruptAfter`, SIGINT is sent that long after the start.
Outcome RunTool(const std::vector<std::string>& args, const fs::path& cwd,
                std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt) {
  test::Process tool(ORVAKE_REPLAY_EXE, args, cwd);
  if (interruptAfter) {
    std::this_thread::sleep_for(*interruptAfter);
    ::kill(tool.Pid(), SIGINT);
  }
  Outcome o;
  o.status = tool.Wait();
  o.out = tool.Out();
  o.err = tool.Err();
  const std::string tag = "orvake-replay: exact transform: ";
  if (const auto at = o.err.find(tag); at != std::string::npos) {
    const auto end = o.err.find('\n', at);
    o.exact = o.err.substr(at, end == std::string::npos ? end : end - at);
    o.err.erase(at, end == std::string::npos ? end : end - at + 1);
  }
  return o;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

void WriteStation(const fs::path& dir, const std::string& prefix) {
  fs::create_directories(dir);
  test::WriteFile(dir / "Create.txt", "15\r\n1000\r\n800\r\n");
  test::WriteFile(dir / "Header.txt", prefix + "\r\nTest station\r\n");
}

// The UTC time in a PNG's tIME chunk, as "YYYY-MM-DD HH:MM:SS".
std::string PngTime(const fs::path& png) {
  const std::string bytes = test::ReadFile(png);
  const auto at = bytes.find("tIME");
  if (at == std::string::npos || at + 11 > bytes.size())
    return "no tIME";
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + 4 + i]); };
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", u(0) * 256 + u(1), u(2), u(3),
                u(4), u(5), u(6));
  return buf;
}

// Five minutes from 12:58:00: an hour boundary and a ten-minute save at
// 13:00:00, an echo running across it (117 s to 123 s), two before, two
// after, and one still running when the recording ends.
Signal FiveMinutes() {
  Signal s;
  s.seconds = 300;
  s.bursts = {{20, 3}, {70, 4}, {117, 6}, {150, 2}, {200, 3}, {298, 5}};
  return s;
}

TEST(ReplayE2E, ChartsCountsAndLogsAcrossTheHourAndTheTenMinuteSave) {
  TempDir tmp;
  test::WriteRecording(tmp / "rec.wav", FiveMinutes(), 8192, 1, SampleFormat::U8);
  WriteStation(tmp / "station", "TST");

  const Outcome o = RunTool({"--dir", "station", "--start", "2026-01-15 12:58:00", "--echo-log",
                             "echoes.csv", "--hourly", "hours.csv", "rec.wav"},
                            tmp.Path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no terminal: no progress line either
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                              "settings: gain=15 f1=1000 f2=800 prefix=\"TST\"",
                              "TST2601151258.png  3 echoes",
                              "TST2601151300.png  3 echoes",
                              "total: 6 echoes in 0:05:00 of sound, 2 charts",
                              "noise floor: -11.8 dB",
                          }));
  EXPECT_EQ(Entries(tmp / "station"),
            (std::set<std::string>{"Create.txt", "Header.txt", "TST2601151258.png",
                                   "TST2601151300.png"}));
  // The ten-minute save at its block's instant, the partial one at the last.
  EXPECT_EQ(PngTime(tmp / "station" / "TST2601151258.png"), "2026-01-15 13:00:00");
  EXPECT_EQ(PngTime(tmp / "station" / "TST2601151300.png"), "2026-01-15 13:03:00");

  const auto echoes = Lines(test::ReadFile(tmp / "echoes.csv"));
  ASSERT_EQ(echoes.size(), 7u) << test::ReadFile(tmp / "echoes.csv");
  EXPECT_EQ(echoes[0], "start,duration_s,peak_db,peak_hz,start_utc,class,confidence");
  const std::pair<const char*, int> expected[] = {
      {"2026-01-15 12:58:20", 3}, {"2026-01-15 12:59:10", 4}, {"2026-01-15 12:59:57", 6},
      {"2026-01-15 13:00:30", 2}, {"2026-01-15 13:01:20", 3}, {"2026-01-15 13:02:58", 2}};
  for (std::size_t i = 0; i < 6; ++i) {
    std::istringstream row(echoes[i + 1]);
    std::string start, duration, db, hz, startUtc, cls, confidence, rest;
    std::getline(row, start, ',');
    std::getline(row, duration, ',');
    std::getline(row, db, ',');
    std::getline(row, hz, ',');
    std::getline(row, startUtc, ',');
    std::getline(row, cls, ',');
    std::getline(row, confidence, ',');
    EXPECT_FALSE(std::getline(row, rest)) << echoes[i + 1];
    // Steady 900 Hz bursts of seconds, nothing else in the band: meteors.
    EXPECT_TRUE(cls == "underdense" || cls == "overdense") << echoes[i + 1];
    EXPECT_GE(std::stod(confidence), 0.0) << echoes[i + 1];
    EXPECT_LE(std::stod(confidence), 1.0) << echoes[i + 1];
    EXPECT_EQ(start, expected[i].first) << echoes[i + 1];
    EXPECT_EQ(startUtc, expected[i].first) << "the test runs in UTC: " << echoes[i + 1];
    EXPECT_EQ(duration, std::to_string(expected[i].second)) << echoes[i + 1];
    EXPECT_NEAR(std::stod(db), 30.5, 1.0) << echoes[i + 1];
    EXPECT_EQ(db.size(), db.find('.') + 2) << "one decimal: " << db;
    EXPECT_EQ(hz, "900") << echoes[i + 1];
  }
  // Each block's half second counts in the hour it began in: two minutes
  // of sound before 13:00, three after it.
  EXPECT_EQ(test::ReadFile(tmp / "hours.csv"),
            std::string("hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,"
                        "noise_floor_db,margin_db,interference_s,quality\n") +
                "2026-01-15 12:00:00,2026-01-15 12:00:00,3,120,3,-11.8,21.8,0,partial\n"
                "2026-01-15 13:00:00,2026-01-15 13:00:00,3,180,3,-11.9,21.9,0,partial\n");

  // Without the chart in progress.
  WriteStation(tmp / "np", "TST");
  const Outcome np = RunTool(
      {"--no-partial", "--dir", "np", "--start", "2026-01-15 12:58:00", "rec.wav"}, tmp.Path());
  EXPECT_EQ(np.status, 0) << np.err;
  EXPECT_EQ(Lines(np.out), (std::vector<std::string>{
                               "settings: gain=15 f1=1000 f2=800 prefix=\"TST\"",
                               "TST2601151258.png  3 echoes",
                               "total: 6 echoes in 0:05:00 of sound, 1 charts",
                               "noise floor: -11.8 dB",
                           }));
  EXPECT_FALSE(fs::exists(tmp / "np" / "TST2601151300.png"));
}

// --exact analyses every block with the exact transform and gives the same
// bytes; both runs close with the count of exact blocks on standard error.
TEST(ReplayE2E, ExactTransformGivesTheSameOutputAndIsCounted) {
  TempDir tmp;
  test::WriteRecording(tmp / "rec.wav", FiveMinutes(), 8192, 1, SampleFormat::U8);
  std::map<std::string, Outcome> runs;
  for (const std::string mode : {"fast", "exact", "three"}) {
    WriteStation(tmp / mode, "TST");
    std::vector<std::string> args = {"--dir",      mode,
                                     "--start",    "2026-01-15 12:58:00",
                                     "--echo-log", mode + "/echoes.csv",
                                     "--hourly",   mode + "/hours.csv",
                                     "rec.wav"};
    if (mode == "exact")
      args.insert(args.begin(), "--exact");
    if (mode == "three")
      args.insert(args.begin(), {"--threads", "3"});
    runs[mode] = RunTool(args, tmp.Path());
    EXPECT_EQ(runs[mode].status, 0) << runs[mode].err;
    EXPECT_EQ(runs[mode].err, "");
  }
  EXPECT_EQ(runs["exact"].exact, "orvake-replay: exact transform: 600 of 600 blocks");
  unsigned long fastExact = 9999;
  EXPECT_EQ(std::sscanf(runs["fast"].exact.c_str(),
                        "orvake-replay: exact transform: %lu of 600 blocks", &fastExact),
            1)
      << runs["fast"].exact;
  EXPECT_LT(fastExact, 600u);
  EXPECT_EQ(runs["fast"].out, runs["exact"].out);
  EXPECT_EQ(runs["three"].out, runs["fast"].out);
  EXPECT_EQ(runs["three"].exact, runs["fast"].exact);
  for (const char* file : {"TST2601151258.png", "TST2601151300.png", "echoes.csv", "hours.csv"}) {
    EXPECT_EQ(test::ReadFile(tmp / "fast" / file), test::ReadFile(tmp / "exact" / file)) << file;
    EXPECT_EQ(test::ReadFile(tmp / "three" / file), test::ReadFile(tmp / "fast" / file)) << file;
  }
}

TEST(ReplayE2E, OtherFormatsRatesAndChannelsGiveTheSameCounts) {
  TempDir tmp;
  Signal s;
  s.seconds = 150;  // from 12:58:30, the save at 13:00:00 after 90 s
  s.bursts = {{20, 3}, {87, 6}, {120, 3}};
  struct Case {
    const char* file;
    int rate;
    int channels;
    SampleFormat format;
    bool flac;
  };
  const Case cases[] = {
      {"u8.wav", 8192, 1, SampleFormat::U8, false},
      {"s16-48k-stereo.wav", 48000, 2, SampleFormat::S16, false},
      {"s16.flac", 8192, 1, SampleFormat::S16, true},
      {"f32-22k.wav", 22050, 1, SampleFormat::Float, false},
  };
  const std::vector<std::string> expected = {
      "settings: gain=15 f1=1000 f2=800 prefix=\"F\"",
      "F2601151258.png  2 echoes",
      "F2601151300.png  1 echoes",
      "total: 3 echoes in 0:02:30 of sound, 2 charts",
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::WriteRecording(tmp / c.file, s, c.rate, c.channels, c.format, c.flac);
    const fs::path station = tmp / (std::string("st-") + c.file);
    WriteStation(station, "F");
    const Outcome o = RunTool(
        {"--dir", station.string(), "--start", "2026-01-15 12:58:30", (tmp / c.file).string()},
        tmp.Path());
    EXPECT_EQ(o.status, 0) << o.err;
    // Each format carries its own noise; the counts are the same.
    auto out = Lines(o.out);
    ASSERT_EQ(out.size(), expected.size() + 1) << o.out;
    EXPECT_TRUE(out.back().starts_with("noise floor: ")) << out.back();
    out.pop_back();
    EXPECT_EQ(out, expected);
    fs::remove(tmp / c.file);
  }
}

TEST(ReplayE2E, CreateAndHeaderFilesDecideSettingsAndNames) {
  TempDir tmp;
  Signal s;
  s.seconds = 20;
  s.bursts = {{5, 3, 900}, {12, 3, 1100}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  struct Case {
    const char* create;  // nullptr: no Create.txt
    const char* header;  // nullptr: no Header.txt
    const char* settingsLine;
    const char* chartLine;
    int warnings;
    bool noisy = false;  // the margin is under 4.5 dB: the noise warning too
  };
  const Case cases[] = {
      {"15\r\n1000\r\n800\r\n", "A\r\n", "gain=15 f1=1000 f2=800 prefix=\"A\"",
       "A2601151201.png  1 echoes", 0},
      {"20\r\n1200\r\n1050\r\n", "B\r\n", "gain=20 f1=1200 f2=1050 prefix=\"B\"",
       "B2601151201.png  1 echoes", 0},
      {"5000\r\n1500\r\n300\r\n", "C\r\n", "gain=100 f1=1200 f2=565 prefix=\"C\"",
       "C2601151201.png  2 echoes", 0, true},
      // A single line: both band edges take the box minimum, a band at 564 Hz.
      {"30", "D\r\n", "gain=30 f1=565 f2=565 prefix=\"D\"", "D2601151201.png  0 echoes", 0},
      // Line-feed-only line ends make one line.
      {"15\n1000\n800\n", "E\r\n", "gain=15 f1=565 f2=565 prefix=\"E\"",
       "E2601151201.png  0 echoes", 0},
      {nullptr, "G\r\n", "gain=15 f1=1000 f2=800 prefix=\"G\"", "G2601151201.png  1 echoes", 1},
      {"15\r\n1000\r\n800\r\n", nullptr, "gain=15 f1=1000 f2=800 prefix=\"\"",
       "2601151201.png  1 echoes", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settingsLine);
    const fs::path station = tmp / ("st" + std::to_string(n++));
    fs::create_directory(station);
    if (c.create != nullptr)
      test::WriteFile(station / "Create.txt", c.create);
    if (c.header != nullptr)
      test::WriteFile(station / "Header.txt", c.header);
    const Outcome o = RunTool(
        {"--dir", station.string(), "--start", "2026-01-15 12:01:00", "rec.wav"}, tmp.Path());
    EXPECT_EQ(o.status, 0) << o.err;
    const auto out = Lines(o.out);
    ASSERT_EQ(out.size(), 4u) << o.out;
    EXPECT_EQ(out[0], std::string("settings: ") + c.settingsLine);
    EXPECT_EQ(out[1], c.chartLine);
    const auto err = Lines(o.err);
    int noiseLines = 0;
    for (const auto& line : err)
      noiseLines += line.starts_with("orvake-replay: the noise floor is ") ? 1 : 0;
    EXPECT_EQ(noiseLines, c.noisy ? 1 : 0) << o.err;
    EXPECT_EQ(static_cast<int>(err.size()) - noiseLines, c.warnings) << o.err;
    for (const auto& line : err) {
      if (line.starts_with("orvake-replay: the noise floor is "))
        continue;
      EXPECT_TRUE(line.starts_with("orvake-replay: warning: ")) << line;
      EXPECT_TRUE(line.find(c.create == nullptr ? "Create.txt" : "Header.txt") != std::string::npos)
          << line;
    }
  }
}

// An echo starts at the start of the second in which the level first
// reaches the threshold (the chart column's second), and lasts as many whole
// seconds as reach it: a tone from :05.000 is logged at :05, one that begins
// within a second at that second.
TEST(ReplayE2E, AnEchoStartsAtTheStartOfItsFirstSecond) {
  TempDir tmp;
  Signal s;
  s.seconds = 60;
  s.bursts = {{5.0, 3.0}, {20.5, 2.0}, {40.25, 1.0}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  WriteStation(tmp.Path(), "S");
  const Outcome o =
      RunTool({"--start", "2026-01-15 12:00:00", "--echo-log", "e.csv", "rec.wav"}, tmp.Path());
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = Lines(test::ReadFile(tmp / "e.csv"));
  ASSERT_EQ(rows.size(), 4u) << test::ReadFile(tmp / "e.csv");
  const char* expected[] = {"2026-01-15 12:00:05,3,", "2026-01-15 12:00:20,3,",
                            "2026-01-15 12:00:40,2,"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(rows[i + 1].starts_with(expected[i])) << rows[i + 1] << " for " << expected[i];
    const std::string startUtc = std::string(expected[i]).substr(0, 19);
    EXPECT_NE(rows[i + 1].find(startUtc, 20), std::string::npos)
        << "start_utc (TZ=UTC): " << rows[i + 1];
  }
}

TEST(ReplayE2E, StartDefaultsToModificationTimeLessLength) {
  TempDir tmp;
  Signal s;
  s.seconds = 20;
  s.bursts = {{5, 3}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  WriteStation(tmp.Path(), "M");
  // Written at 12:35:16 UTC, 20 s long: it began at 12:34:56.
  const timespec times[2] = {{1768480516, 0}, {1768480516, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "rec.wav").c_str(), times, 0), 0);
  const Outcome o = RunTool({"--echo-log", "e.csv", "rec.wav"}, tmp.Path());
  EXPECT_EQ(o.status, 0) << o.err;
  const auto out = Lines(o.out);
  ASSERT_EQ(out.size(), 4u) << o.out;
  EXPECT_EQ(out[1], "M2601151234.png  1 echoes");
  EXPECT_TRUE(fs::exists(tmp / "M2601151234.png"));
  const auto rows = Lines(test::ReadFile(tmp / "e.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].starts_with("2026-01-15 12:35:01,3,")) << rows[1];
}

// A folder this process cannot write into: mode 0555, or, for root, whom
// modes do not stop, the kernel's /sys.
fs::path UnwritableFolder(const TempDir& tmp) {
  const fs::path ro = tmp / "readonly";
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  if (::access(ro.c_str(), W_OK) != 0)
    return ro;
  return "/sys";
}

TEST(ReplayE2E, ErrorsNameTheFileExitNonZeroAndLeaveNothingBehind) {
  TempDir tmp;
  Signal s;
  s.seconds = 5;
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  test::WriteU8Wav(tmp / "short.wav", std::vector<unsigned char>(4095, 128));
  test::WriteFile(tmp / "notes.wav", "RIFF? no, only words\n");
  WriteStation(tmp / "station", "X");
  const fs::path unwritable = UnwritableFolder(tmp);
  const auto stationBefore = Entries(tmp / "station");
  const auto topBefore = Entries(tmp.Path());

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string named;  // what the message must name
  };
  const std::vector<Case> cases = {
      {{"--dir", "station", "missing.wav"}, 1, "missing.wav"},
      {{"--dir", "station", "notes.wav"}, 1, "notes.wav"},
      {{"--dir", "station", "short.wav"}, 1, "short.wav"},
      {{"--dir", "station", "--loud", "rec.wav"}, 2, "--loud"},
      {{"--dir", "station", "rec.wav", "--start"}, 2, "--start"},
      {{"--dir", "station"}, 2, "recording"},
      {{"--dir", "station", "--start", "yesterday", "rec.wav"}, 2, "yesterday"},
      {{"--dir", "station", "--threads", "0", "rec.wav"}, 2, "--threads \"0\""},
      {{"--dir", "station", "--threads", "257", "rec.wav"}, 2, "--threads \"257\""},
      {{"--dir", "station", "--threads", "2x", "rec.wav"}, 2, "--threads \"2x\""},
      {{"--dir", unwritable.string(), "rec.wav"}, 1, unwritable.string()},
      {{"--dir", "nowhere", "rec.wav"}, 1, "nowhere"},
      {{"--dir", "station", "--echo-log", "gone/e.csv", "rec.wav"}, 1, "gone/e.csv"},
      {{"--dir", "station", "--hourly", unwritable.string() + "/h.csv", "rec.wav"}, 1, "h.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = RunTool(c.args, tmp.Path());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    const auto err = Lines(o.err);
    ASSERT_EQ(err.size(), 1u) << o.err;
    EXPECT_TRUE(err[0].starts_with("orvake-replay: ")) << err[0];
    EXPECT_NE(err[0].find(c.named), std::string::npos) << err[0];
    EXPECT_EQ(Entries(tmp / "station"), stationBefore);
    EXPECT_EQ(Entries(tmp.Path()), topBefore);
  }
}

// Saves into a folder that does not exist fail; each failure is reported once
// (not once per retrying block), the replay goes on, the exit status is 1.
TEST(ReplayE2E, FailedSavesAreReportedAndTheReplayGoesOn) {
  TempDir tmp;
  Signal s;
  s.seconds = 150;
  s.bursts = {{20, 3}, {120, 3}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  WriteStation(tmp.Path(), "missing/TST");
  const Outcome o =
      RunTool({"--start", "2026-01-15 12:58:30", "--echo-log", "e.csv", "rec.wav"}, tmp.Path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                              "settings: gain=15 f1=1000 f2=800 prefix=\"missing/TST\"",
                              "total: 2 echoes in 0:02:30 of sound, 0 charts",
                              "noise floor: -11.9 dB",
                          }));
  // The failure once; at the end the ten-minute chart and the partial one,
  // never written, are given up.
  EXPECT_EQ(Lines(o.err),
            (std::vector<std::string>{
                "orvake-replay: Cannot create file \"missing/TST2601151258.png\". No such file or "
                "directory; the chart is kept and saved as soon as possible",
                "orvake-replay: missing/TST2601151258.png: chart lost: not saved before the end",
                "orvake-replay: missing/TST2601151300.png: chart lost: not saved before the end",
            }));
  EXPECT_EQ(Lines(test::ReadFile(tmp / "e.csv")).size(), 3u);
}

// A recording that ends on the hour gives no row for its last half second:
// each block counts in the hour it began in, so two hours from 12:00 are two
// rows of 3600 s.
TEST(ReplayE2E, ARecordingEndingOnTheHourGivesNoRowForItsLastBlock) {
  TempDir tmp;
  test::WriteU8Wav(tmp / "two.wav", std::vector<unsigned char>(8192 * 7200, 128));
  WriteStation(tmp.Path(), "H");
  const Outcome o = RunTool({"--start", "2026-12-16 12:00:00", "--hourly", "h.csv", "two.wav"},
                            tmp.Path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(test::ReadFile(tmp / "h.csv"),
            std::string("hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,"
                        "noise_floor_db,margin_db,interference_s,quality\n") +
                "2026-12-16 12:00:00,2026-12-16 12:00:00,0,3600,0,1.0,9.0,0,good\n"
                "2026-12-16 13:00:00,2026-12-16 13:00:00,0,3600,0,1.0,9.0,0,good\n");
}

// Ctrl-C stops a replay that is under way: no log, no temporary file is
// left, and the exit status tells the signal. The recording is a FIFO the
// test holds open, so the replay is still running when the signal comes on
// any machine; the signal waits for the settings line, which comes after the
// logs' temporary files are made.
TEST(ReplayE2E, InterruptLeavesNoHalfWrittenFile) {
  TempDir tmp;
  WriteStation(tmp / "station", "I");
  test::HeldRecording recording(tmp / "long.wav", 7200);
  test::Process tool(ORVAKE_REPLAY_EXE,
                     {"--dir", "station", "--start", "2026-01-15 12:01:00", "--echo-log", "e.csv",
                      "--hourly", "h.csv", "long.wav"},
                     tmp.Path());
  ASSERT_TRUE(test::WaitForOutput(tool, "settings: ")) << tool.Err();
  ::kill(tool.Pid(), SIGINT);
  EXPECT_EQ(tool.Wait(), 128 + SIGINT) << tool.Err();
  EXPECT_EQ(Lines(tool.Err()), std::vector<std::string>{"orvake-replay: interrupted"});
  EXPECT_EQ(Entries(tmp.Path()), (std::set<std::string>{"long.wav", "station"}));
  EXPECT_EQ(Entries(tmp / "station"), (std::set<std::string>{"Create.txt", "Header.txt"}));
}

// An hour of white noise at gain 15 in the 800-1000 Hz band, at three
// levels: the recording's noise floor after the total, and the warning when
// it sits within 3 dB of the echo threshold (or above it, where noise
// drowns the echoes' rising edges). The counts are the detector's as ever.
TEST(ReplayE2E, NoiseFloorOfAnHourOfNoiseAtThreeLevels) {
  TempDir tmp;
  const struct {
    double sigmaLsb;
    double floorDb;  // measured; the generator's seed moves it by a few hundredths
    bool warned;
  } cases[] = {{5, -4.1, false}, {20, 8.0, true}, {40, 14.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigmaLsb);
    Signal s;
    s.seconds = 3600;
    s.noise = c.sigmaLsb / 128.0;
    test::WriteRecording(tmp / "noise.wav", s, 8192, 1, SampleFormat::U8);
    const fs::path station = tmp / ("st" + std::to_string(static_cast<int>(c.sigmaLsb)));
    WriteStation(station, "N");
    const Outcome o = RunTool({"--dir", station.string(), "--start", "2026-12-14 21:00:00",
                               "--no-partial", (tmp / "noise.wav").string()},
                              tmp.Path());
    EXPECT_EQ(o.status, 0) << o.err;
    const auto out = Lines(o.out);
    ASSERT_GE(out.size(), 2u) << o.out;
    ASSERT_TRUE(out[out.size() - 2].starts_with("total: ")) << o.out;
    const std::string& line = out.back();
    ASSERT_TRUE(line.starts_with("noise floor: ") && line.ends_with(" dB")) << line;
    const double floor = std::stod(line.substr(13));
    EXPECT_NEAR(floor, c.floorDb, 0.3) << line;
    if (c.warned) {
      // Noise counted below the threshold; a level above it counts nothing.
      char expected[200];
      if (floor < 10.0) {
        std::snprintf(expected, sizeof expected,
                      "orvake-replay: the noise floor is %.1f dB, %.1f dB below the echo "
                      "threshold: noise is being counted as echoes; lower the gain (now 15)\n",
                      floor, 10.0 - floor);
      } else {
        std::snprintf(expected, sizeof expected,
                      "orvake-replay: the level stays above the threshold: nothing can be "
                      "counted; lower the gain (now 15): the noise floor is %.1f dB, %.1f dB "
                      "above the echo threshold\n",
                      floor, floor - 10.0);
      }
      EXPECT_EQ(o.err, expected);
    } else {
      EXPECT_EQ(o.err, "");
    }
    fs::remove(tmp / "noise.wav");
  }
}

}  // namespace
}  // namespace orvake::replay
