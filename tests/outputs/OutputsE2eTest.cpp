// Every output option of orvake-simulate, orvake-replay and orvake-report,
// run as the real programs: a FIFO (read by a thread of the test) or a null
// device node (1,3, made by the test when it runs as root) at the output's
// name gets the same bytes a regular file would and stays what it was; a
// FIFO nobody reads is refused at once; two outputs under one name are a
// usage error. The machine's own /dev/null is never an output here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "TestRecording.h"
#include "support/OutputNodes.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using replay::test::Process;
using replay::test::ReadFile;
using replay::test::TempDir;
using replay::test::WriteFile;
using test::FifoReader;
using test::NodeKind;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Outcome {
  int status = -1;
  std::string err;
};

Outcome RunProgram(const char* exe, const std::vector<std::string>& args, const fs::path& cwd) {
  Process program(exe, args, cwd);
  Outcome o;
  o.status = program.Wait();
  o.err = program.Err();
  return o;
}

// What each program needs in its folder before it runs.
void NothingNeeded(const fs::path&) {}

void ReplayInputs(const fs::path& dir) {
  replay::test::Signal s;
  s.seconds = 20;
  s.bursts = {{5, 3}};
  replay::test::WriteRecording(dir / "rec.wav", s, 8192, 1, replay::test::SampleFormat::U8);
  fs::create_directories(dir / "station");
  WriteFile(dir / "station" / "Create.txt", "15\r\n1000\r\n800\r\n");
  WriteFile(dir / "station" / "Header.txt", "TST\r\nTest station\r\n");
}

void ReportInputs(const fs::path& dir) {
  report::test::WriteObserver(dir);
  WriteFile(dir / "hourly-2026-11.csv", std::string(report::test::kHeader) +
                                            "2026-11-03 05:00:00,2026-11-03 05:00:00,7,3600\n"
                                            "2026-11-03 06:00:00,2026-11-03 06:00:00,3,3600\n");
}

// One output of one program: `output` is the name written, in the
// program's folder; "@" in `args` stands for it.
struct OutputCase {
  const char* label;
  const char* exe;
  std::vector<std::string> args;
  std::string output;
  std::function<void(const fs::path&)> prepare;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.label;
}

const std::vector<std::string> kReplayArgs = {"--dir", "station", "--start", "2026-01-15 12:58:00"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<OutputCase> Cases() {
  return {
      {"simulate_recording",
       ORVAKE_SIMULATE_EXE,
       {"--hours", "0.001", "@", "truth.csv"},
       "out",
       NothingNeeded},
      {"simulate_truth",
       ORVAKE_SIMULATE_EXE,
       {"--hours", "0.001", "rec.wav", "@"},
       "out",
       NothingNeeded},
      {"replay_echo_log", ORVAKE_REPLAY_EXE, Join(kReplayArgs, {"--echo-log", "@", "rec.wav"}),
       "out", ReplayInputs},
      {"replay_hourly", ORVAKE_REPLAY_EXE, Join(kReplayArgs, {"--hourly", "@", "rec.wav"}), "out",
       ReplayInputs},
      {"report_plot_out", ORVAKE_REPORT_EXE, {"plot", "--out", "@"}, "out", ReportInputs},
      {"report_rmob_text", ORVAKE_REPORT_EXE, {"rmob"}, "TESTER_112026rmob.TXT", ReportInputs},
      {"report_rmob_dat", ORVAKE_REPORT_EXE, {"rmob"}, "RMOB-202611.dat", ReportInputs},
      {"report_rmob_jpeg", ORVAKE_REPORT_EXE, {"rmob"}, "TESTER_112026.jpg", ReportInputs},
      {"report_rmob_png", ORVAKE_REPORT_EXE, {"rmob", "--png"}, "TESTER_112026.png", ReportInputs},
  };
}

std::vector<std::string> ArgsFor(const OutputCase& c) {
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "@")
      a = c.output;
  }
  return args;
}

// The bytes the output gets as a regular file, from a run in its own folder.
std::string RegularOutput(const OutputCase& c) {
  TempDir dir;
  c.prepare(dir.Path());
  const Outcome o = RunProgram(c.exe, ArgsFor(c), dir.Path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_regular_file(dir / c.output));
  return ReadFile(dir / c.output);
}

class OutputNode : public ::testing::TestWithParam<std::tuple<OutputCase, NodeKind>> {};

TEST_P(OutputNode, IsWrittenAsAStreamAndStaysInPlace) {
  const auto& [c, kind] = GetParam();
  if (const std::string why = test::NodeUnavailable(kind); !why.empty())
    GTEST_SKIP() << why;
  const std::string expected = RegularOutput(c);
  ASSERT_FALSE(expected.empty());
  TempDir dir;
  c.prepare(dir.Path());
  const fs::path node = dir / c.output;
  if (!test::MakeNode(node, kind)) {
    if (kind == NodeKind::kNullDevice && errno == EPERM)
      GTEST_SKIP() << "this root may not make device nodes (no CAP_MKNOD)";
    FAIL() << std::strerror(errno);
  }
  if (kind == NodeKind::kFifo) {
    FifoReader reader(node);
    ASSERT_TRUE(reader.Opened());
    const Outcome o = RunProgram(c.exe, ArgsFor(c), dir.Path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(reader.SawEnd());
    EXPECT_EQ(reader.Bytes().size(), expected.size());
    EXPECT_TRUE(reader.Bytes() == expected) << "the FIFO got other bytes than a file would";
  } else {
    const Outcome o = RunProgram(c.exe, ArgsFor(c), dir.Path());
    EXPECT_EQ(o.status, 0) << o.err;
  }
  EXPECT_TRUE(test::IsNode(node, kind)) << c.output << " was replaced";
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, OutputNode,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(NodeKind::kFifo,
                                                              NodeKind::kNullDevice)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) == NodeKind::kFifo ? "_fifo"
                                                                              : "_null_device");
                         });

// Nobody reads the FIFO: the run fails at once with the reason instead of
// waiting for ever, and the FIFO is still a FIFO.
class FifoWithoutReader : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FifoWithoutReader, IsRefusedAtOnce) {
  const OutputCase& c = GetParam();
  TempDir dir;
  c.prepare(dir.Path());
  const fs::path node = dir / c.output;
  ASSERT_TRUE(test::MakeNode(node, NodeKind::kFifo));
  const Outcome o = RunProgram(c.exe, ArgsFor(c), dir.Path());
  EXPECT_EQ(o.status, kExitFailure) << o.err;
  EXPECT_NE(o.err.find(c.output + ": no program reads the FIFO"), std::string::npos) << o.err;
  EXPECT_TRUE(test::IsNode(node, NodeKind::kFifo));
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, FifoWithoutReader, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Two outputs of one run under one name, spelt alike or not, or one file
// under two hard links: a usage error before anything is written.
TEST(SameOutputE2E, TwoOutputsOfOneRunUnderOneNameAreRefused) {
  struct Case {
    const char* exe;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {ORVAKE_SIMULATE_EXE, {"--hours", "0.001", "a.wav", "a.wav"}},
      {ORVAKE_SIMULATE_EXE, {"--hours", "0.001", "a.wav", "./a.wav"}},
      {ORVAKE_SIMULATE_EXE, {"--hours", "0.001", "sub/../a.wav", "a.wav"}},
      {ORVAKE_SIMULATE_EXE, {"--hours", "0.001", "old.wav", "hard.wav"}},
      {ORVAKE_REPLAY_EXE,
       Join(kReplayArgs, {"--echo-log", "x.csv", "--hourly", "x.csv", "rec.wav"})},
      {ORVAKE_REPLAY_EXE,
       Join(kReplayArgs, {"--echo-log", "x.csv", "--hourly", "./x.csv", "rec.wav"})},
      {ORVAKE_REPLAY_EXE,
       Join(kReplayArgs, {"--echo-log", "old.wav", "--hourly", "hard.wav", "rec.wav"})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ReplayInputs(dir.Path());
    fs::create_directory(dir / "sub");
    WriteFile(dir / "old.wav", "kept");
    fs::create_hard_link(dir / "old.wav", dir / "hard.wav");
    const Outcome o = RunProgram(c.exe, c.args, dir.Path());
    EXPECT_EQ(o.status, kExitUsage) << c.args.back() << ": " << o.err;
    EXPECT_NE(o.err.find("are the same file"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
    EXPECT_EQ(ReadFile(dir / "old.wav"), "kept");
  }
}

}  // namespace
}  // namespace orvake
