// The replay library driven directly: reading and converting recordings, the
// command line, times, atomic output files, and whole replays compared across
// thread counts.

#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestRecording.h"
#include "care/ChartRetention.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "logs/HourTally.h"
#include "png/PngWriter.h"
#include "replay/BlockPipeline.h"
#include "replay/CommandLine.h"
#include "replay/RecordingReader.h"
#include "replay/Replay.h"
#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"
#include "settings/SettingCell.h"
#include "support/ScopedGuards.h"

#include "text/Texts.h"

namespace orvake::replay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Collects the whole recording by asking for chunk bytes at a time and taking a short read as the
// end. Read therefore has to fill the buffer for as long as samples remain; a recording that is an
// exact multiple of chunk takes one extra read that returns 0.
std::vector<std::uint8_t> ReadAll(RecordingReader& reader, std::size_t chunk) {
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buf(chunk);
  for (;;) {
    const std::size_t got = reader.Read(buf);
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk)
      break;
  }
  return all;
}

// Writes a WAV file through libsndfile with T as the type in memory: short goes through the short
// call, any other type through the float call. The interleaved size should be a multiple of
// channels. The return type is void because ASSERT_NE needs that, and a failed assertion leaves
// only this helper, not the test that called it.
template <typename T>
void WriteFrames(const fs::path& path, int rate, int channels, int subFormat,
                 const std::vector<T>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subFormat;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The writef calls count frames, not single values: 8 interleaved stereo values are 4 frames.
  const auto frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  if constexpr (std::is_same_v<T, short>) {
    sf_writef_short(f, interleaved.data(), frames);
  } else {
    sf_writef_float(f, interleaved.data(), frames);
  }
  sf_close(f);
}

// --- Reading recordings -------------------------------------------------

TEST(ReplayReader, PassesUnsigned8BitMonoThroughByteForByte) {
  TempDir dir;
  // The length is no multiple of the 1000-byte reads below, so the last read brings only 7 bytes
  // and the end of the data is tested too.
  std::vector<unsigned char> bytes(10007);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The first 256 samples run through each byte value once, so a conversion that altered even
    // one value would show. The rest come from a fixed seed and are the same on each run.
    bytes[i] = i < 256 ? static_cast<unsigned char>(i) : static_cast<unsigned char>(random());
  }
  test::WriteU8Wav(dir / "u8.wav", bytes);
  RecordingReader reader(dir / "u8.wav", "u8.wav");
  EXPECT_TRUE(reader.PassesThrough());
  const auto got = ReadAll(reader, 1000);
  EXPECT_EQ(got, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(ReplayReader, TurnsSamplesIntoSoundCardBytes) {
  TempDir dir;
  // 16-bit: s/256 + 128, rounded half to even, clipped.
  const std::vector<short> s16 = {0, 32767, -32768, 256, 128, 384, -384, 3};
  // The ties show the rounding: 128 gives 128.5 and goes down to 128, 384 gives 129.5 and goes up
  // to 130, -384 gives 126.5 and goes down to 126. 32767 would round to 256 and is clipped to 255.
  const std::vector<std::uint8_t> s16Bytes = {128, 255, 0, 129, 128, 130, 126, 128};
  WriteFrames(dir / "s16.wav", 8192, 1, SF_FORMAT_PCM_16, s16);
  RecordingReader r16(dir / "s16.wav", "s16.wav");
  EXPECT_FALSE(r16.PassesThrough());
  // Reads of 3 split the 8 samples as 3, 3 and 2, so the conversion has to carry on correctly from
  // one read to the next.
  EXPECT_EQ(ReadAll(r16, 3), s16Bytes);

  // Float: clipped beyond full scale, NaN on the zero line.
  const std::vector<float> f32 = {2.0f, -2.0f, 0.5f, -0.25f,
                                  std::numeric_limits<float>::quiet_NaN()};
  // Full scale is 128 steps either side of 128: 0.5 gives 64 + 128 = 192 and -0.25 gives -32 + 128
  // = 96, while 2.0 would give 384 and is clipped to 255.
  const std::vector<std::uint8_t> f32Bytes = {255, 0, 192, 96, 128};
  WriteFrames(dir / "f32.wav", 8192, 1, SF_FORMAT_FLOAT, f32);
  RecordingReader rf(dir / "f32.wav", "f32.wav");
  EXPECT_EQ(ReadAll(rf, 64), f32Bytes);

  // Stereo: the channels are averaged before rounding.
  const std::vector<short> stereo = {16384, -16384, 16384, 16384, 32767, 0, -32768, -32768};
  // The third pair averages to 16383.5, which is 63.998 steps and rounds to 192. The first pair
  // cancels out to the zero line.
  const std::vector<std::uint8_t> stereoBytes = {128, 192, 192, 0};
  WriteFrames(dir / "st.wav", 8192, 2, SF_FORMAT_PCM_16, stereo);
  RecordingReader rs(dir / "st.wav", "st.wav");
  EXPECT_EQ(ReadAll(rs, 4096), stereoBytes);
}

TEST(ReplayReader, ResamplesToTheBlockRateKeepingTimeAndAmplitude) {
  TempDir dir;
  // 3 s at 48 kHz: silence, then from 1.5 s a 900 Hz tone of a quarter of
  // full scale (32 steps of the 8-bit scale).
  std::vector<float> x(3 * 48000, 0.0f);
  // At 1.5 s the sine has run 900 * 1.5 = 1350 whole cycles, so the tone begins at a zero crossing
  // and has no jump that would blur the onset.
  for (std::size_t i = 72000; i < x.size(); ++i) {
    x[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 900.0 * i / 48000.0));
  }
  WriteFrames(dir / "48k.wav", 48000, 1, SF_FORMAT_FLOAT, x);
  RecordingReader reader(dir / "48k.wav", "48k.wav");
  // The expected length is given in samples at the block rate, not at the file's own: 144000
  // frames at 48 kHz become 24576.
  EXPECT_EQ(reader.Info().ExpectedSamples(), 3 * 8192);
  const auto got = ReadAll(reader, 5000);
  // This has to be an ASSERT, as the checks below index up to sample 24000 and would run past the
  // end of a shorter result.
  ASSERT_NEAR(static_cast<double>(got.size()), 3.0 * 8192, 2.0);

  // The tone starts where it started: 1.5 s = sample 12288.
  std::size_t onset = 0;
  // Up to 4 steps off the zero line still count as silence. The tone swings 32 steps and moves
  // about 20 in its first sample at 8192 Hz, so this threshold delays the onset found by hardly
  // more than a sample.
  while (onset < got.size() && std::abs(got[onset] - 128) <= 4)
    ++onset;
  EXPECT_NEAR(static_cast<double>(onset), 12288.0, 8.0);
  // Silence stays exactly on the zero line well before the onset.
  for (std::size_t i = 0; i < 12000; ++i)
    ASSERT_EQ(got[i], 128) << "at " << i;
  // Full amplitude once the tone has settled.
  const auto [lo, hi] = std::minmax_element(got.begin() + 14000, got.begin() + 24000);
  // A quarter of full scale is 0.25 * 128 = 32 steps, so the peaks lie at 128 + 32 and 128 - 32.
  EXPECT_NEAR(*hi, 160, 1);
  EXPECT_NEAR(*lo, 96, 1);
}

// Each failure has to come out of the constructor as a ReplayError with a one-line message. The
// paths cover a missing file, a folder and a file that holds no sound.
TEST(ReplayReader, NamesTheFileAndTheReasonWhenItCannotRead) {
  TempDir dir;
  test::WriteFile(dir / "notes.txt", "no sound in here, only words\n");
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "missing.wav", "No such file or directory"},
      {dir.Path(), "Is a directory"},
      {dir / "notes.txt", "not a sound recording"},
  };
  for (const Case& c : cases) {
    try {
      // The second argument differs from the path, so the check below proves that messages start
      // with the name to show and not with the path opened.
      RecordingReader reader(c.path, "shown-name");
      ADD_FAILURE() << c.path << " opened";
    } catch (const ReplayError& e) {
      const std::string m = e.what();
      EXPECT_TRUE(m.starts_with("shown-name: ")) << m;
      EXPECT_NE(m.find(c.reason), std::string::npos) << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

// The pipeline hands on each whole block's samples as read, in order, with
// the spectrum made from them, however many threads and batches run: the
// samples of a block and its analysis never part (a last partial block is
// dropped).
TEST(ReplayPipeline, HandsOnEachBlocksSamplesWithItsSpectrum) {
  TempDir dir;
  std::vector<unsigned char> bytes(9 * kBlockSamples + 1000);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A level that changes from block to block, so a spectrum handed on with
    // another block's samples shows.
    const auto block = static_cast<int>(i / kBlockSamples);
    bytes[i] = static_cast<unsigned char>(128 + (static_cast<int>(random() % 9) - 4) * (block + 1));
  }
  test::WriteU8Wav(dir / "u8.wav", bytes);
  for (const int threads : {1, 3}) {
    RecordingReader reader(dir / "u8.wav", "u8.wav");
    BlockPipeline::Config config;
    config.analysisThreads = threads;
    config.blocksPerBatch = 2;
    config.batches = 2;
    BlockPipeline pipeline(config);
    std::vector<std::uint8_t> handed;
    std::vector<std::int32_t> levels;
    const std::int64_t blocks =
        pipeline.Run(reader, [&](std::span<const std::uint8_t> samples, const BlockSpectrum& s) {
          ASSERT_EQ(samples.size(), static_cast<std::size_t>(kBlockSamples));
          EXPECT_EQ(s.level, BlockLevel(samples, kBlockSamples));
          handed.insert(handed.end(), samples.begin(), samples.end());
          levels.push_back(s.level);
        });
    EXPECT_EQ(blocks, 9) << threads << " threads";
    EXPECT_EQ(handed, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 9 * kBlockSamples))
        << threads << " threads";
    EXPECT_LT(levels.front(), levels.back());
  }
}

// --- Command line --------------------------------------------------------

TEST(ReplayCommandLine, ReadsEveryOption) {
  // Both ways of giving a value are used, the next argument and the form with an equals sign, and
  // the recording comes after all the options.
  const std::vector<std::string> args = {
      "--dir",          "st",           "--start", "2026-12-14 21:00:00", "--echo-log", "e.csv",
      "--hourly=h.csv", "--no-partial", "--exact", "night.flac"};
  const CommandLine cl = ParseCommandLine(args);
  EXPECT_FALSE(cl.help);
  EXPECT_EQ(cl.options.recording, "night.flac");
  EXPECT_EQ(cl.options.stationDir, "st");
  ASSERT_TRUE(cl.options.start.has_value());
  EXPECT_EQ(*cl.options.start, (ClockFields{2026, 12, 14, 21, 0, 0}));
  EXPECT_EQ(cl.options.echoLog, "e.csv");
  EXPECT_EQ(cl.options.hourly, "h.csv");
  EXPECT_FALSE(cl.options.partial);
  EXPECT_TRUE(cl.options.exact);

  // A bare "--" ends the options, so a recording whose name begins with dashes can still be given.
  // The checks after it also pin the defaults: partial charts on, exact off, no start time and no
  // station folder.
  const std::vector<std::string> plain = {"--", "--odd-name.wav"};
  const CommandLine bare = ParseCommandLine(plain);
  EXPECT_EQ(bare.options.recording, "--odd-name.wav");
  EXPECT_TRUE(bare.options.partial);
  EXPECT_FALSE(bare.options.exact);
  EXPECT_FALSE(bare.options.start.has_value());
  EXPECT_TRUE(bare.options.stationDir.empty());
}

// Covers no recording, two recordings, missing or empty values, a value on a switch that takes
// none, long options with a single dash, and times that do not exist: 2026 is no leap year and
// hour 24 is out of range.
TEST(ReplayCommandLine, RejectsWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", "a.wav"},
      {"-x", "a.wav"},
      {"a.wav", "--dir"},
      {"--dir=", "a.wav"},
      {"a.wav", "b.wav"},
      {"--start", "2026-12-14 21:00", "a.wav"},
      {"--start", "2026-02-29 21:00:00", "a.wav"},
      {"--start", "2026-12-14 24:00:00", "a.wav"},
      {"--no-partial"},
      {"-dir", "st", "a.wav"},
      {"-exact", "a.wav"},
      {"--exact=1", "a.wav"},
  };
  for (const auto& args : cases) {
    EXPECT_THROW(ParseCommandLine(args), UsageError) << testing::PrintToString(args);
  }
}

// The one-line messages name the argument as it was given.
TEST(ReplayCommandLine, ErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no recording given"},
      {{"--frob=1", "a.wav"}, "unknown option \"--frob=1\""},
      {{"-dir", "st", "a.wav"}, "unknown option \"-dir\""},
      {{"a.wav", "--hourly"}, "--hourly needs a value"},
      {{"--dir=", "a.wav"}, "--dir needs a value"},
      {{"--clips=", "a.wav"}, "--clips needs a value"},
      {{"--clips", "c", "--clips", "d", "a.wav"}, "--clips given twice"},
      {{"--exact=1", "a.wav"}, "--exact takes no value"},
      {{"--dir", "a", "-", "--dir", "b"}, "--dir given twice"},
      {{"a.wav", "b.wav"}, "more than one recording given: \"b.wav\""},
      {{"--start", "2026-12-14 21:00", "a.wav"},
       "--start \"2026-12-14 21:00\" is not a local time of the form YYYY-MM-DD HH:MM:SS"},
      {{""}, "the recording name is empty"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseCommandLine(c.args);
      ADD_FAILURE() << testing::PrintToString(c.args);
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << testing::PrintToString(c.args);
    }
  }
}

// Help and version are accepted without a recording, which would otherwise be a UsageError.
TEST(ReplayCommandLine, HelpVersionAndOddNames) {
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"-h"}).help);
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"--help"}).help);
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"--version"}).version);
  // Standard input, options after the recording.
  const CommandLine in = ParseCommandLine(std::vector<std::string>{"-", "--dir", "b"});
  EXPECT_EQ(in.options.recording, "-");
  EXPECT_EQ(in.options.stationDir, "b");
  // A name that is no valid UTF-8 comes through byte for byte.
  const std::string latin = "nuit-\xe9t\xe9.wav";
  const CommandLine odd =
      ParseCommandLine(std::vector<std::string>{"--echo-log", "\xff.csv", latin});
  EXPECT_EQ(odd.options.recording, latin);
  EXPECT_EQ(odd.options.echoLog, "\xff.csv");
  // A value that looks like an option is a value.
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--dir", "-d", "a.wav"}).options.stationDir,
            "-d");
}

// --- Times ---------------------------------------------------------------

TEST(ReplayTime, ParsesOnlyRealLocalTimes) {
  EXPECT_EQ(ParseDateTime("2024-02-29 23:59:59"), (ClockFields{2024, 2, 29, 23, 59, 59}));
  // Each string breaks one rule: no leap year, month 13, April 31, a T as separator, second 60, a
  // one-digit month, a leading space, a trailing character, and nothing at all.
  for (const char* bad : {"2023-02-29 00:00:00", "2026-13-01 00:00:00", "2026-04-31 00:00:00",
                          "2026-01-01T00:00:00", "2026-01-01 00:00:60", "2026-1-01 00:00:00",
                          " 2026-01-01 00:00:00", "2026-01-01 00:00:00x", ""}) {
    EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
  }
}

TEST(ReplayTime, FormatsDurationsAndHalfSeconds) {
  EXPECT_EQ(HoursMinutesSeconds(0), "0:00:00");
  EXPECT_EQ(HoursMinutesSeconds(300), "0:05:00");
  // Hours are neither padded nor wrapped into days, so a recording of more than four days still
  // shows its full length.
  EXPECT_EQ(HoursMinutesSeconds(100 * 3600 + 61), "100:01:01");
  // A negative duration is shown as zero.
  EXPECT_EQ(HoursMinutesSeconds(-5), "0:00:00");
  EXPECT_EQ(FormatHalfSeconds(240), "120");
  // The argument counts half seconds: 239 of them are 119.5 s. An even count is printed without a
  // decimal, as 240 is above.
  EXPECT_EQ(FormatHalfSeconds(239), "119.5");
  EXPECT_EQ(FormatHalfSeconds(1), "0.5");
}

// Hours are UTC hours: in a zone half an hour off UTC the hour's row starts
// at half past in local time.
TEST(ReplayTime, HourlyRowsAreUtcHoursShownInLocalTimeToo) {
  const orvake::test::ScopedTimeZone zone("IST-5:30");
  const TimePoint t =
      ManualClock::FromLocal({2026, 1, 15, 12, 41, 7}) + std::chrono::milliseconds(500);
  const TimePoint h = UtcHourStart(t);
  EXPECT_EQ(LocalFields(h), (ClockFields{2026, 1, 15, 12, 30, 0}));
  EXPECT_EQ(UtcFields(h), (ClockFields{2026, 1, 15, 7, 0, 0}));
  EXPECT_EQ(HourRow(HourCount{h, 3, 7}),
            "2026-01-15 12:30:00,2026-01-15 07:00:00,3,3.5,,,,,partial\n");
}

// --- Whole replays ----------------------------------------------------------

class Recorder final : public ReplayEvents {
 public:
  // Keeps what RunReplay reports in the order of the calls, so that a test can compare it once the
  // replay has returned.
  std::vector<std::string> warnings, saveErrors;
  std::vector<ChartWritten> charts;
  // An optional hook that lets a test change the folder in the middle of a replay. It runs inside
  // OnSaveError after the message is stored, and is tested first because calling an empty
  // std::function throws.
  std::function<void()> onSaveError;
  void OnWarning(const std::string& m) override { warnings.push_back(m); }
  void OnChart(const ChartWritten& c) override { charts.push_back(c); }
  void OnSaveError(const std::string& m) override {
    saveErrors.push_back(m);
    if (onSaveError)
      onSaveError();
  }
};

// Three and a half minutes from 12:08:30, across the ten-minute save at 12:10,
// with echoes before, across and after it.
test::Signal CrossingSignal() {
  test::Signal s;
  s.seconds = 210.0;
  // The ten-minute mark comes 90 s in, so the burst that starts at 88 s and lasts 5 s runs across
  // the save. The tests expect it in the first chart, which gives 3 echoes there and 2 in the
  // second.
  s.bursts = {{10, 3}, {50, 2, 950}, {88, 5}, {100, 4, 880, 60.0 / 128}, {150, 3}};
  return s;
}

// Lays out a station folder as RunReplay expects to find it, so it has to run before the replay.
// The first line of Header.txt becomes the start of the chart names, and the lines after it are
// the header text. A folder that already exists is fine.
void WriteStation(const fs::path& dir, const std::string& prefix) {
  fs::create_directories(dir);
  test::WriteFile(dir / "Create.txt", "15\r\n1000\r\n800\r\n");
  test::WriteFile(dir / "Header.txt", prefix + "\r\nStation line 1\r\nline 2\r\n");
}

TEST(ReplayRun, SameChartsAndCountsWithOneOrSeveralThreads) {
  TempDir tmp;
  test::WriteRecording(tmp / "rec.wav", CrossingSignal(), 8192, 1, test::SampleFormat::U8);

  struct Run {
    ReplayResult result;
    std::string echoLog, hourly;
  };
  auto run = [&](int threads) {
    const fs::path dir = tmp / ("t" + std::to_string(threads));
    WriteStation(dir, "ST");
    ReplayOptions o;
    o.recording = tmp / "rec.wav";
    o.stationDir = dir;
    o.start = ClockFields{2026, 3, 1, 12, 8, 30};
    o.echoLog = dir / "echoes.csv";
    o.hourly = dir / "hours.csv";
    o.threads = threads;
    Recorder events;
    Run r{RunReplay(o, events), test::ReadFile(o.echoLog), test::ReadFile(o.hourly)};
    EXPECT_TRUE(events.saveErrors.empty());
    EXPECT_EQ(events.charts, r.result.charts);
    return r;
  };
  const Run one = run(1);

  const std::vector<ChartWritten> charts = {{"ST2603011208.png", 3}, {"ST2603011210.png", 2}};
  EXPECT_EQ(one.result.charts, charts);
  EXPECT_EQ(one.result.echoes, 5);
  EXPECT_EQ(one.result.blocks, 420);
  // More threads than the recording has batches (seven) too.
  for (int threads : {2, 4, 9}) {
    const Run many = run(threads);
    EXPECT_EQ(many.result.charts, one.result.charts) << threads;
    EXPECT_EQ(many.result.echoes, one.result.echoes) << threads;
    EXPECT_EQ(many.echoLog, one.echoLog) << threads;
    EXPECT_EQ(many.hourly, one.hourly) << threads;
    for (const ChartWritten& c : charts) {
      const std::string a = test::ReadFile(tmp / "t1" / c.name);
      const std::string b = test::ReadFile(tmp / ("t" + std::to_string(threads)) / c.name);
      EXPECT_GT(a.size(), 1000u);
      EXPECT_TRUE(a == b) << c.name << " differs between 1 and " << threads << " threads";
    }
  }
}

// The analysis runs on as many threads as the process may use, not as the
// machine has: pinned to one core (as taskset pins it), one thread.
TEST(ReplayRun, AnalysisThreadsFollowTheCoresTheProcessMayUse) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(BlockPipeline(BlockPipeline::Config{}).AnalysisThreads(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = BlockPipeline(BlockPipeline::Config{}).AnalysisThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1);
  BlockPipeline::Config three;
  three.analysisThreads = 3;
  EXPECT_EQ(BlockPipeline(three).AnalysisThreads(), 3);
}

// Two replays in one process, each into its own station folder, write what
// each writes alone: run in either order, the folders come out byte for byte
// the same, nothing lands in the other folder or in the current one, and the
// process's current folder stays where it was.
TEST(ReplayRun, TwoReplaysInOneProcessEachIntoItsOwnFolder) {
  TempDir tmp;
  test::WriteRecording(tmp / "a.wav", CrossingSignal(), 8192, 1, test::SampleFormat::U8);
  test::Signal other = CrossingSignal();
  other.seed = 7;
  // Fewer bursts at other times, and another seed, make the second recording differ clearly from
  // the first, so a mix-up between the replays would change the output.
  other.bursts = {{30, 4, 1000}, {120, 3, 750}};
  test::WriteRecording(tmp / "b.wav", other, 8192, 1, test::SampleFormat::U8);
  const fs::path cwd = fs::current_path();
  const auto inCwdBefore = std::distance(fs::directory_iterator(cwd), fs::directory_iterator());

  struct Station {
    const char* recording;
    const char* prefix;
    const char* create;
  };
  const Station a{"a.wav", "AA", "15\r\n1000\r\n800\r\n"};
  // The prefix and all three numbers differ from the first station's, so a setting carried over
  // from one replay to the other would show in the files.
  const Station b{"b.wav", "BB", "12\r\n1100\r\n700\r\n"};
  using Files = std::map<std::string, std::string>;
  auto run = [&](const Station& st, const std::string& folder) {
    const fs::path dir = tmp / folder;
    fs::create_directories(dir);
    test::WriteFile(dir / "Create.txt", st.create);
    test::WriteFile(dir / "Header.txt", std::string(st.prefix) + "\r\nStation line 1\r\n");
    ReplayOptions o;
    o.recording = tmp / st.recording;
    o.stationDir = dir;
    o.start = ClockFields{2026, 3, 1, 12, 8, 30};
    o.echoLog = dir / "echoes.csv";
    o.hourly = dir / "hours.csv";
    Recorder events;
    const ReplayResult r = RunReplay(o, events);
    EXPECT_TRUE(events.saveErrors.empty());
    EXPECT_EQ(fs::current_path(), cwd);
    // Takes in every file of the folder by name, so comparing two of these maps finds missing,
    // extra and changed files, the logs as well as the charts.
    Files files;
    for (const auto& e : fs::directory_iterator(dir))
      files[e.path().filename().string()] = test::ReadFile(e.path());
    return std::pair{r, files};
  };
  // The order a, b, b, a puts each station once before and once after the other. State left behind
  // by a replay would make the later folder of a pair differ from the earlier one.
  const auto [a1, a1Files] = run(a, "a1");
  const auto [b1, b1Files] = run(b, "b1");
  const auto [b2, b2Files] = run(b, "b2");
  const auto [a2, a2Files] = run(a, "a2");

  EXPECT_EQ(a1.charts, a2.charts);
  EXPECT_EQ(a1.echoes, a2.echoes);
  EXPECT_EQ(b1.charts, b2.charts);
  EXPECT_EQ(b1.echoes, b2.echoes);
  EXPECT_TRUE(a1Files == a2Files) << "the first station's folder differs with the order";
  EXPECT_TRUE(b1Files == b2Files) << "the second station's folder differs with the order";
  const std::vector<ChartWritten> aCharts = {{"AA2603011208.png", 3}, {"AA2603011210.png", 2}};
  EXPECT_EQ(a1.charts, aCharts);
  // 12 is the first number in the second station's Create.txt; the first station has 15 there.
  EXPECT_EQ(b1.settings.gain, 12);
  for (const Files* files : {&a1Files, &a2Files, &b1Files, &b2Files}) {
    std::size_t charts = 0;
    for (const auto& [name, bytes] : *files) {
      if (name.ends_with(".png")) {
        ++charts;
        EXPECT_GT(bytes.size(), 1000u) << name;
      }
    }
    EXPECT_EQ(charts, 2u);
  }
  for (const auto& [name, bytes] : b1Files)
    EXPECT_FALSE(name.starts_with("AA")) << name;
  // Compares only the number of entries, which is enough to notice a new file left in the current
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd), fs::directory_iterator()), inCwdBefore);
}

// The replay is the live road: the same bytes handed block by block to
// OnBlock, on the same clock, give byte-identical charts.
TEST(ReplayRun, ChartsEqualTheLiveRoadFedBlockByBlock) {
  TempDir tmp;
  test::Signal s = CrossingSignal();
  // 120.3 s are 240 whole blocks and about six tenths of another.
  s.seconds = 120.3;  // a last incomplete block, dropped by both
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, test::SampleFormat::U8);
  WriteStation(tmp / "replay", "ST");
  WriteStation(tmp / "live", "ST");
  const ClockFields startFields{2026, 3, 1, 12, 8, 30};

  ReplayOptions o;
  o.recording = tmp / "rec.wav";
  o.stationDir = tmp / "replay";
  o.start = startFields;
  o.threads = 2;
  Recorder events;
  const ReplayResult r = RunReplay(o, events);
  ASSERT_EQ(r.charts.size(), 2u);

  // The live start-up and block road, by hand, in the "live" folder.
  struct NoBar final : LevelBar {
    // The road needs somewhere to send its levels; these two sinks drop them, since only the
    // charts are compared.
    void SetPosition(int) override {}
  } bar;
  struct NoText final : LevelText {
    void SetText(const std::string&) override {}
  } text;
  // Held in an optional so that the guard can be ended by hand further down. The road writes its
  // charts by relative name, so the current folder has to be "live" until the last one is written.
  std::optional<orvake::test::ScopedCurrentPath> live(std::in_place, tmp / "live");
  // The last arguments are the three numbers WriteStation puts in Create.txt. They have to agree
  // with it, or the two roads would run with different settings.
  SettingCell gain(1, 100, 15), f1(565, 1200, 1000), f2(565, 1200, 800);
  Canvas canvas;
  const auto start = ManualClock::FromLocal(startFields);
  ManualClock clock(start);
  BlockRoad road(canvas, StationSettings(gain, f1, f2), bar, text, clock);
  // The scales, header, prefix, state and first chart have to be in place before the first block.
  // The header lines repeat those of Header.txt, with empty strings for the lines it does not
  // have.
  road.DrawScales();
  road.DrawHeader({"Station line 1", "line 2", "", "", ""});
  road.SetFilePrefix("ST");
  road.ResetState();
  road.StartChart();
  const std::string bytes = test::ReadFile(tmp / "rec.wav");
  const std::size_t dataAt = bytes.size() - static_cast<std::size_t>(120.3 * 8192);
  // Integer division drops the incomplete block: 985497 / 4096 gives 240.
  const std::size_t blocks = (bytes.size() - dataAt) / 4096;
  ASSERT_EQ(static_cast<std::int64_t>(blocks), r.blocks);
  for (std::size_t k = 1; k <= blocks; ++k) {
    // The clock is set to the end of the block before the block is handed over, which is why k
    // starts at 1: block 180 arrives at exactly 12:10:00. Counting from 0 would move the save by
    // one block and the charts would no longer match.
    clock.Set(start + std::chrono::milliseconds(500) * static_cast<int>(k));
    road.OnBlock(std::span(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + dataAt + (k - 1) * 4096, 4096));
  }
  // No ten-minute mark closes the last chart, so it is written by hand to match the partial chart
  // of the replay. The clock still stands at the end of the last block; that time goes into the
  // encoding, so it must not move before this call.
  WritePngFile(road.CurrentChartName(), EncodePng(canvas.View(), clock.UtcNow()));
  live.reset();

  for (const ChartWritten& c : r.charts) {
    EXPECT_TRUE(test::ReadFile(tmp / "replay" / c.name) == test::ReadFile(tmp / "live" / c.name))
        << c.name;
  }
  // The road's count belongs to the chart in progress, so it is compared with the last chart alone
  // and not with the total.
  EXPECT_EQ(r.charts.back().echoes, road.MeteorCount());
}

// A save that fails is tried again on the following blocks of that minute, as
// the live road does; once the folder is there the chart is written with
// everything it gathered.
TEST(ReplayRun, FailedSaveIsRetriedOnTheNextBlocks) {
  TempDir tmp;
  test::WriteRecording(tmp / "rec.wav", CrossingSignal(), 8192, 1, test::SampleFormat::U8);
  // The prefix points into a folder that does not exist yet, so the first attempt to save has to
  // fail.
  WriteStation(tmp.Path(), "later/ST");
  ReplayOptions o;
  o.recording = tmp / "rec.wav";
  o.stationDir = tmp.Path();
  o.start = ClockFields{2026, 3, 1, 12, 8, 30};
  Recorder events;
  // Creates the missing folder during the first failure, so the next attempt succeeds and exactly
  // one error is reported.
  events.onSaveError = [&] { fs::create_directory(tmp / "later"); };
  const fs::path cwd = fs::current_path();
  const ReplayResult r = RunReplay(o, events);
  EXPECT_EQ(fs::current_path(), cwd);
  // An ASSERT, because the next check reads the first element.
  ASSERT_EQ(events.saveErrors.size(), 1u);
  EXPECT_NE(events.saveErrors[0].find("later/ST2603011208.png"), std::string::npos)
      << events.saveErrors[0];
  EXPECT_EQ(r.saveFailures, 1);
  // The chart saved late keeps its name from 12:08 and its 3 echoes, and the next one still starts
  // at 12:10, so the retry loses nothing and moves nothing.
  const std::vector<ChartWritten> charts = {{"later/ST2603011208.png", 3},
                                            {"later/ST2603011210.png", 2}};
  EXPECT_EQ(r.charts, charts);
  EXPECT_TRUE(fs::exists(tmp / "later" / "ST2603011208.png"));
}

// A replay into a folder that holds the charts of an earlier replay replaces
// none of them: its charts go to "-2" names, one warning each, and the
// station's care lists them with the others, each after the chart of the
// same minute.
TEST(ReplayRun, ChartsOnDiskAreNotReplacedByAReplayOfTheSameTime) {
  TempDir tmp;
  test::WriteRecording(tmp / "rec.wav", CrossingSignal(), 8192, 1, test::SampleFormat::U8);
  const fs::path dir = tmp / "station";
  WriteStation(dir, "ST");
  ReplayOptions o;
  o.recording = tmp / "rec.wav";
  o.stationDir = dir;
  o.start = ClockFields{2026, 3, 1, 12, 8, 30};
  Recorder first;
  const ReplayResult a = RunReplay(o, first);
  const std::vector<ChartWritten> aCharts = {{"ST2603011208.png", 3}, {"ST2603011210.png", 2}};
  EXPECT_EQ(a.charts, aCharts);
  const std::string a1208 = test::ReadFile(dir / "ST2603011208.png");
  const std::string a1210 = test::ReadFile(dir / "ST2603011210.png");

  Recorder second;
  const ReplayResult b = RunReplay(o, second);
  EXPECT_TRUE(second.saveErrors.empty());
  EXPECT_EQ(b.saveFailures, 0);
  const std::vector<ChartWritten> bCharts = {{"ST2603011208-2.png", 3}, {"ST2603011210-2.png", 2}};
  EXPECT_EQ(b.charts, bCharts);
  EXPECT_EQ(second.charts, bCharts);
  EXPECT_EQ(second.warnings,
            (std::vector<std::string>{"ST2603011208.png: a file of that name exists already; the "
                                      "chart is saved as ST2603011208-2.png",
                                      "ST2603011210.png: a file of that name exists already; the "
                                      "chart is saved as ST2603011210-2.png"}));
  EXPECT_TRUE(test::ReadFile(dir / "ST2603011208.png") == a1208);
  EXPECT_TRUE(test::ReadFile(dir / "ST2603011210.png") == a1210);
  // The same recording at the same time: the same charts.
  EXPECT_TRUE(test::ReadFile(dir / "ST2603011208-2.png") == a1208);
  EXPECT_TRUE(test::ReadFile(dir / "ST2603011210-2.png") == a1210);

  ChartRetention retention(dir, "ST");
  retention.Rescan();
  EXPECT_EQ(retention.Count(), 4u);
  std::vector<std::string> keys;
  for (const char* name :
       {"ST2603011208.png", "ST2603011208-2.png", "ST2603011210.png", "ST2603011210-2.png"}) {
    keys.push_back(retention.Key(name));
    EXPECT_FALSE(keys.back().empty()) << name;
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // All four are due by age (as every chart of the folder, their removal is
  // left to the observer, and said).
  const auto removal = retention.RemoveOlderThan(0, {2026, 3, 1, 12, 11, 0});
  EXPECT_EQ(removal.removed, 0u);
  EXPECT_EQ(removal.refused, 4u);
}

}  // namespace
}  // namespace orvake::replay
