// orvake-replay against hostile input and hard days, as real processes on
// real files: FIFOs, signals, devices, cut recordings, file size limits, a
// second program in the same folder and SIGKILL.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestRecording.h"
#include "support/ScopedGuards.h"

namespace orvake::replay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SampleFormat;
using test::Signal;
using test::TempDir;

// A running orvake-replay with its output in files.
class Tool : public test::Process {
 public:
  Tool(const std::vector<std::string>& args, const fs::path& cwd,
       const std::string& input = "/dev/null")
      : Process(ORVAKE_REPLAY_EXE, args, cwd, {}, input) {}
};

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// A WAV header by hand: `rate`, 8-bit mono, announcing `announced` bytes of
// sound, followed by `actual` bytes of silence.
void WriteWav(const fs::path& path, std::uint32_t rate, std::uint32_t announced,
              std::uint32_t actual) {
  std::string b = test::U8WavHeader(rate, announced);
  b.append(actual, static_cast<char>(128));
  test::WriteFile(path, b);
}

// Special files and signals: a FIFO nobody writes to, and one that is written
// but never closed, end within a second of SIGINT, SIGTERM or SIGHUP with
// 128 + the signal; "-" reads standard input; a Create.txt that is a FIFO is
// refused by name.
TEST(ReplayHostile, SpecialFilesAndSignals) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "f.wav").c_str(), 0644), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Tool tool({"--start", "2026-01-15 12:00:00", "f.wav"}, tmp.Path());
    std::this_thread::sleep_for(300ms);  // blocked waiting for a writer
    const auto sent = std::chrono::steady_clock::now();
    ::kill(tool.Pid(), sig);
    EXPECT_EQ(tool.Wait(), 128 + sig) << tool.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  }
  {  // a writer that sends a header and then nothing
    Tool tool({"--start", "2026-01-15 12:00:00", "f.wav"}, tmp.Path());
    const int w = ::open((tmp / "f.wav").c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    WriteWav(tmp / "head.wav", 8192, 8192 * 60, 8192 * 2);
    const std::string head = test::ReadFile(tmp / "head.wav");
    ASSERT_EQ(::write(w, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    std::this_thread::sleep_for(500ms);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(tool.Pid(), SIGTERM);
    EXPECT_EQ(tool.Wait(), 128 + SIGTERM) << tool.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    ::close(w);
  }
  {  // standard input
    Signal s;
    s.seconds = 70;
    s.bursts = {{20, 3}};
    test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
    Tool tool({"--start", "2026-01-15 12:00:00", "-"}, tmp.Path(), (tmp / "rec.wav").string());
    EXPECT_EQ(tool.Wait(), 0) << tool.Err();
    EXPECT_NE(tool.Out().find("total: 1 echoes in 0:01:10 of sound, 1 charts"), std::string::npos)
        << tool.Out();
  }
  {  // MPEG audio through a pipe, which libsndfile's decoder overruns
    const std::string mpeg = test::ReadFile(fs::path(ORVAKE_SOURCE_DIR) /
                                            "fuzz/regressions/fuzz_recording_pipe/"
                                            "mpeg-through-a-pipe-overflow")
                                 .substr(1);  // the fuzzer's first byte chooses the pipe
    for (const std::string& head : {mpeg, std::string("ID3\x04") + std::string(200, '\0')}) {
      Tool tool({"--start", "2026-01-15 12:00:00", "f.wav"}, tmp.Path());
      const int w = ::open((tmp / "f.wav").c_str(), O_WRONLY);
      ASSERT_GE(w, 0);
      // Far less than a pipe holds: the write is done before the tool reads.
      EXPECT_EQ(::write(w, head.data(), head.size()), static_cast<ssize_t>(head.size()));
      ::close(w);
      EXPECT_EQ(tool.Wait(), 1) << tool.Err();
      EXPECT_EQ(tool.Err(),
                "orvake-replay: f.wav: MPEG audio (MP3) is read from a file only, not through a "
                "pipe\n");
    }
  }
  {  // Create.txt a FIFO
    TempDir station;
    ASSERT_EQ(::mkfifo((station / "Create.txt").c_str(), 0644), 0);
    Tool tool({"--dir", station.Path().string(), "--start", "2026-01-15 12:00:00",
               (tmp / "rec.wav").string()},
              tmp.Path());
    EXPECT_EQ(tool.Wait(), 1);
    EXPECT_EQ(tool.Err(),
              "orvake-replay: " + (station / "Create.txt").string() + ": not a regular file\n");
  }
}

// Dates: a start that the run cannot represent is a usage error; one just
// inside runs and names its charts by the date asked for.
TEST(ReplayHostile, StartDatesStayWithinTheClock) {
  TempDir tmp;
  Signal s;
  s.seconds = 30;
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  const struct {
    const char* start;
    int status;
    const char* seen;  // in stderr for a failure, in stdout otherwise
  } cases[] = {
      {"2262-04-12 00:00:00", 2, "the last time this program can represent"},
      {"2262-04-11 23:47:00", 2, "would run past 2262-04-11 23:47:16 UTC"},
      {"9999-12-31 23:59:59", 2, "the last time this program can represent"},
      {"2262-04-11 23:40:00", 0, "6204112340.png  0 echoes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Tool tool({"--start", c.start, "rec.wav"}, tmp.Path());
    EXPECT_EQ(tool.Wait(), c.status) << tool.Err();
    EXPECT_NE((c.status == 0 ? tool.Out() : tool.Err()).find(c.seen), std::string::npos)
        << tool.Out() << tool.Err();
  }
  for (const auto& name : Entries(tmp.Path()))
    EXPECT_TRUE(name == "rec.wav" || name == "6204112340.png") << name;
}

// Rates and sizes: headers that would once have taken gigabytes are refused
// with a plain reason, and an empty name is a usage error.
TEST(ReplayHostile, RatesAndSizes) {
  TempDir tmp;
  WriteWav(tmp / "zero.wav", 0, 1000, 1000);
  WriteWav(tmp / "one.wav", 1, 100, 100);
  WriteWav(tmp / "low.wav", 2399, 20000, 20000);
  WriteWav(tmp / "huge.wav", 2000000000, 20000, 20000);
  const struct {
    std::string arg;
    int status;
    std::string err;
  } cases[] = {
      {"zero.wav", 1, "orvake-replay: zero.wav: 0 samples/s is not a usable sample rate\n"},
      {"one.wav", 1,
       "orvake-replay: one.wav: 1 samples/s cannot carry the 560-1200 Hz band (at least 2400 "
       "samples/s are needed)\n"},
      {"low.wav", 1,
       "orvake-replay: low.wav: 2399 samples/s cannot carry the 560-1200 Hz band (at least 2400 "
       "samples/s are needed)\n"},
      {"huge.wav", 1,
       "orvake-replay: huge.wav: 2000000000 samples/s is more than the converter takes (at most "
       "1536000)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    Tool tool({"--start", "2026-01-15 12:00:00", c.arg}, tmp.Path());
    EXPECT_EQ(tool.Wait(), c.status);
    EXPECT_EQ(tool.Err(), c.err);
  }
  Tool empty({""}, tmp.Path());
  EXPECT_EQ(empty.Wait(), 2);
  EXPECT_TRUE(empty.Err().starts_with("orvake-replay: the recording name is empty; usage:"))
      << empty.Err();
}

// --help and --version answer on standard output with status 0 and do
// nothing else; a single-dash word is no long option but a usage error.
TEST(ReplayHostile, HelpVersionAndSingleDashWords) {
  TempDir tmp;
  Tool version({"--version"}, tmp.Path());
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_TRUE(version.Out().starts_with("orvake-replay ")) << version.Out();
  const std::string versionOut = version.Out();
  EXPECT_EQ(std::count(versionOut.begin(), versionOut.end(), '\n'), 1) << versionOut;
  EXPECT_EQ(version.Err(), "");
  Tool help({"--help"}, tmp.Path());
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_TRUE(help.Out().starts_with("usage: orvake-replay ")) << help.Out();
  EXPECT_NE(help.Out().find("--version"), std::string::npos) << help.Out();
  Tool dash({"-dir", ".", "a.wav"}, tmp.Path());
  EXPECT_EQ(dash.Wait(), 2);
  EXPECT_TRUE(dash.Err().starts_with("orvake-replay: unknown option \"-dir\"; usage:"))
      << dash.Err();
  const std::string dashErr = dash.Err();
  EXPECT_EQ(std::count(dashErr.begin(), dashErr.end(), '\n'), 1) << dashErr;
  EXPECT_EQ(dash.Out(), "");
  EXPECT_TRUE(Entries(tmp.Path()).empty());
}

// A recording cut short: told on stderr with both lengths, everything written,
// status 1.
TEST(ReplayHostile, TruncatedRecording) {
  TempDir tmp;
  WriteWav(tmp / "cut.wav", 8192, 8192 * 3600, 8192 * 70);
  Tool tool({"--start", "2026-01-15 12:00:00", "--hourly", "h.csv", "cut.wav"}, tmp.Path());
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_NE(tool.Out().find("total: 0 echoes in 0:01:10 of sound, 1 charts"), std::string::npos)
      << tool.Out();
  EXPECT_TRUE(tool.Err().ends_with(
      "orvake-replay: cut.wav: the recording is cut short: its header announces 1:00:00 "
      "(29491200 frames), but only 0:01:10 (573440 frames) could be read\n"))
      << tool.Err();
  EXPECT_TRUE(fs::exists(tmp / "h.csv"));
  EXPECT_TRUE(fs::exists(tmp / "2601151200.png"));
}

// A full disk (a file size limit far below a chart): the replay goes on,
// writes its CSVs, prints its total and ends with status 1.
TEST(ReplayHostile, FullDisk) {
  TempDir tmp;
  Signal s;
  s.seconds = 700;
  s.bursts = {{100, 3}};
  test::WriteRecording(tmp / "rec.wav", s, 8192, 1, SampleFormat::U8);
  // A chart needs more than 512 bytes, the logs less; the limit is for the
  // child, which takes it at its start.
  std::optional<orvake::test::ScopedRlimit> small(std::in_place, RLIMIT_FSIZE, 512);
  Tool tool({"--start", "2026-01-15 12:05:00", "--echo-log", "e.csv", "--hourly", "h.csv",
             (tmp / "rec.wav").string()},
            tmp.Path());
  small.reset();
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_NE(tool.Out().find("total: 1 echoes in 0:11:40 of sound, 0 charts"), std::string::npos)
      << tool.Out();
  EXPECT_NE(tool.Err().find("2601151205.png: chart lost"), std::string::npos) << tool.Err();
  EXPECT_EQ(test::ReadFile(tmp / "h.csv").empty(), false);
  EXPECT_NE(test::ReadFile(tmp / "e.csv").find("2026-01-15 12:06:4"), std::string::npos);
}

// Two programs in one station folder: the second refuses and names the first.
// The first reads a FIFO the test holds open, so it holds the folder until the
// test ends it, on any machine.
TEST(ReplayHostile, StationLock) {
  TempDir tmp;
  Signal s;
  s.seconds = 5;
  test::WriteRecording(tmp / "short.wav", s, 8192, 1, SampleFormat::U8);
  {
    test::HeldRecording held(tmp / "held.wav", 7200);
    Tool first({"--start", "2026-01-15 12:00:00", "held.wav"}, tmp.Path());
    ASSERT_TRUE(test::WaitForOutput(first, "settings: ")) << first.Err();
    Tool second({"--start", "2026-01-15 12:00:00", "short.wav"}, tmp.Path());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Err().find("in use by another ORVAKE program (process " +
                                std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << second.Err();
    ::kill(first.Pid(), SIGKILL);  // a crash leaves a lock that blocks nobody
    first.Wait();
  }
  fs::remove(tmp / "held.wav");
  test::HeldRecording held(tmp / "held.wav", 7200);
  Tool third({"--start", "2026-01-15 12:00:00", "held.wav"}, tmp.Path());
  ASSERT_TRUE(test::WaitForOutput(third, "settings: ")) << third.Err();
  ::kill(third.Pid(), SIGINT);
  EXPECT_EQ(third.Wait(), 128 + SIGINT) << third.Err();
}

// A killed run leaves no hidden file, whenever the kill comes: at once,
// while the program starts, and once it is under way with its logs open; the
// next run clears one of an older kind of death. The recording is a FIFO the
// test holds open, so no run can finish before its kill.
TEST(ReplayHostile, KilledRunLeavesNothing) {
  TempDir tmp;
  for (auto delay : {0ms, 100ms, -1ms}) {
    SCOPED_TRACE(delay.count());
    fs::remove(tmp / "held.wav");
    test::HeldRecording held(tmp / "held.wav", 7200);
    Tool tool(
        {"--start", "2026-01-15 12:00:00", "--echo-log", "e.csv", "--hourly", "h.csv", "held.wav"},
        tmp.Path());
    if (delay.count() < 0) {
      ASSERT_TRUE(test::WaitForOutput(tool, "settings: ")) << tool.Err();
    } else {
      std::this_thread::sleep_for(delay);
    }
    ::kill(tool.Pid(), SIGKILL);
    EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    for (const auto& name : Entries(tmp.Path()))
      EXPECT_TRUE(name == "held.wav" || name == ".orvake.lock") << name;
  }
  test::WriteFile(tmp / ".orvake-AbC123.tmp", "left by a kill between link and rename");
  Signal brief;
  brief.seconds = 5;
  test::WriteRecording(tmp / "short.wav", brief, 8192, 1, SampleFormat::U8);
  Tool tool({"--start", "2026-01-15 12:00:00", "--no-partial", "short.wav"}, tmp.Path());
  EXPECT_EQ(tool.Wait(), 0) << tool.Err();
  EXPECT_FALSE(fs::exists(tmp / ".orvake-AbC123.tmp"));
  EXPECT_FALSE(fs::exists(tmp / ".orvake.lock"));
}

}  // namespace
}  // namespace orvake::replay
