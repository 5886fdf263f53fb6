/*
 * Tests the orvake-network tool at two levels: its parsing, matching and settings functions called
 * in process, and the built program run as a child process. The file-based tests share a fixture
 * that gives each one an empty folder; they write their inputs there, then call MatchLogs or
 * ReadNetworkSettings, or start the program through RunNetwork. Two kinds of failure are kept
 * apart throughout: a bad row is collected as a problem and the match goes on, while a file that
 * cannot be read ends the call with Error or the program with status 1.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/LogReader.h"
#include "network/CommandLine.h"
#include "network/Match.h"
#include "network/NetworkSettings.h"
#include "support/RunCommand.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using network::CommandLine;
using network::ParseCommandLine;
using network::UsageError;

TEST(NetworkCommandLine, TakesEachCommandsOptions) {
  // Every value differs from what another option holds, so an option stored in the wrong field
  // would show.
  const std::vector<std::string> watch{
      "watch", "--broker",  "mqtts://h:1", "--user", "w", "--password-file", "pw", "--window",
      "1.5",   "--horizon", "30",          "--out",  "d"};
  const CommandLine w = ParseCommandLine(watch);
  EXPECT_EQ(w.command, CommandLine::Command::kWatch);
  EXPECT_EQ(w.watch.broker, "mqtts://h:1");
  EXPECT_EQ(w.watch.windowS, 1.5);
  EXPECT_EQ(w.watch.horizonMin, 30);
  EXPECT_EQ(w.watch.outDir, "d");

  // A log argument splits at its first '=': "B-2=b=c" gives the station "B-2" and the path "b=c",
  // so a path may hold '=' itself. No --window is given, so 2.0 below is the default.
  const CommandLine m = ParseCommandLine(std::vector<std::string>{"match", "A=a.csv", "B-2=b=c"});
  EXPECT_EQ(m.command, CommandLine::Command::kMatch);
  EXPECT_EQ(m.match.windowS, 2.0);
  ASSERT_EQ(m.match.logs.size(), 2u);
  EXPECT_EQ(m.match.logs[1], (std::pair<std::string, std::string>{"B-2", "b=c"}));

  // Each entry breaks one rule: a known command must come first, match needs at least one
  // NAME=path with a usable name and a path that is not empty, an option may be given once and
  // only to the command that takes it, numbers must parse and be in range, and watch takes no
  // positional argument.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"listen"},
      {"match"},
      {"match", "a.csv"},
      {"match", "A/B=a.csv"},
      {"match", "A="},
      {"match", "--horizon", "5", "A=a"},
      {"watch", "--broker", "mqtt://h", "--broker", "mqtt://g", "--user", "w", "--password-file",
       "pw"},
      {"match", "--window", "-1", "A=a"},
      {"match", "--window", "x", "A=a"},
      {"match", "--broker", "mqtt://h", "A=a"},
      {"watch", "--user", "w", "--password-file", "pw"},
      {"watch", "--broker", "mqtt://h", "--user", "w", "--password-file", "pw", "--horizon", "0"},
      {"watch", "--broker", "mqtt://h", "--user", "w", "--password-file", "pw", "extra"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(ParseCommandLine(args), UsageError) << ::testing::PrintToString(args);
  }
}

TEST(BrokerUrl, FormsTakenAndRefused) {
  const BrokerAddress a = ParseBrokerUrl("mqtts://broker.example.org:8884");
  EXPECT_TRUE(a.tls);
  EXPECT_EQ(a.host, "broker.example.org");
  EXPECT_EQ(a.port, 8884);
  // Without a port, mqtt falls back to 1883. The brackets of an IPv6 address only separate its
  // colons from the port's and are not part of the host.
  EXPECT_EQ(ParseBrokerUrl("mqtt://127.0.0.1").port, 1883);
  EXPECT_EQ(ParseBrokerUrl("mqtts://[::1]:9").host, "::1");
  // Ports 0 and 65536 lie just outside the accepted range of 1 to 65535. A user part, a topic path
  // and a space in the host are refused instead of being ignored or cut off.
  for (const char* bad : {"http://h:1", "mqtt://", "mqtt://:1", "mqtt://h:0", "mqtt://h:65536",
                          "mqtt://user:pw@h:1", "mqtt://h:1/topic", "mqtt://h x:1"}) {
    EXPECT_THROW(ParseBrokerUrl(bad), Error) << bad;
  }
  // The message names the URL as given but never what would follow a user.
  try {
    ParseBrokerUrl("mqtt://user:secret@h:1");
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("only a host and a port"), std::string::npos);
  }
}

// Gives each test its own folder under the system's temporary directory. The process id and test
// name in the folder's name keep tests apart when several processes run at once.
class NetworkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvake-nettool-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and process ids are reused, so leftovers may
    // sit under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. Binary mode keeps the bytes as given, and a second call with
    // the same name replaces the file.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(NetworkFilesTest, MatchPrintsTheCoincidencesOfTheLogs) {
  const std::string header = "start,duration_s,peak_db,peak_hz,start_utc\n";
  network::MatchOptions options;
  // C at 12:00:04, A at :05 and B at :06 span 2 s, which the default window still takes as one
  // group. It starts at its earliest echo, but the stations, peaks and ids are listed in the order
  // A B C. A at 12:10:00 and C at 12:10:03 are 3 s apart and stay out.
  options.logs = {
      {"A", Write("a.csv", header + "x,1,-40.0,1000,2026-12-16 12:00:05\n" +
                               "x,1,-41.0,1000,2026-12-16 12:10:00\n")},
      {"B", Write("b.csv", header + "x,2,-35.5,1010,2026-12-16 12:00:06\n" + "not a row\n")},
      {"C", Write("c.csv", header + "x,1,-30.0,990,2026-12-16 12:00:04\n" +
                               "x,1,-30.0,990,2026-12-16 12:10:03\n")},
  };
  std::vector<std::string> problems;
  EXPECT_EQ(network::MatchLogs(options, problems),
            "start_utc,station_count,stations,peaks_db,peaks_hz,ids\n"
            "2026-12-16 12:00:04,3,A B C,-40.0 -35.5 -30.0,1000 1010 990,A-20261216T120005Z "
            "B-20261216T120006Z C-20261216T120004Z\n");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("b.csv:3"), std::string::npos) << problems[0];

  // The limit is inclusive: with 3 s the pair exactly 3 s apart becomes a coincidence.
  options.windowS = 3;
  EXPECT_NE(network::MatchLogs(options, problems).find("2026-12-16 12:10:00,2,A C"),
            std::string::npos);
  // A log that cannot be opened fails the whole match and does not become one more entry in
  // problems.
  options.logs.push_back({"D", (dir_ / "missing.csv").string()});
  EXPECT_THROW(network::MatchLogs(options, problems), Error);
}

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program itself, its standard output and error apart.
ProgramRun RunNetwork(const std::string& args, const fs::path& dir) {
  const fs::path err = dir / "stderr";
  // Standard error goes to a file because RunCommand hands back a single text. The shell splits
  // args into words, so a caller has to quote a path that may hold spaces. Each run overwrites the
  // file.
  const test::CommandOutput out =
      test::RunCommand("'" ORVAKE_NETWORK_EXE "' " + args + " 2>'" + err.string() + "'");
  std::ifstream in(err);
  return {out.status, out.text, std::string(std::istreambuf_iterator<char>(in), {})};
}

// Logs that are no station's: values no station writes are refused row by
// row with the file and line, and what is not a regular log file is refused
// before anything is read from it.
TEST_F(NetworkFilesTest, MatchRefusesRowsAndFilesNoStationWrote) {
  const std::string header = "start,duration_s,peak_db,peak_hz,start_utc\n";
  network::MatchOptions options;
  // B has a valid echo at the same second as each of A's five rows. If one of A's four bad values
  // (nan, 1e308, a negative duration, a negative frequency) were accepted, an extra coincidence
  // would appear in the output.
  options.logs = {
      {"A",
       Write("a.csv",
             header + "x,1,nan,1000,2026-12-16 12:00:05\n" +
                 "x,1,1e308,1000,2026-12-16 12:10:00\n" + "x,-3,-40.0,1000,2026-12-16 12:20:00\n" +
                 "x,1,-40.0,-1000,2026-12-16 12:30:00\n" + "x,1,-40.0,1000,2026-12-16 12:40:00\n")},
      {"B",
       Write("b.csv",
             header + "x,1,-35.0,1000,2026-12-16 12:00:05\n" +
                 "x,1,-35.0,1000,2026-12-16 12:10:00\n" + "x,1,-35.0,1000,2026-12-16 12:20:00\n" +
                 "x,1,-35.0,1000,2026-12-16 12:30:00\n" + "x,1,-35.0,1000,2026-12-16 12:40:00\n")},
  };
  std::vector<std::string> problems;
  const std::string csv = network::MatchLogs(options, problems);
  EXPECT_EQ(csv,
            "start_utc,station_count,stations,peaks_db,peaks_hz,ids\n"
            "2026-12-16 12:40:00,2,A B,-40.0 -35.0,1000 1000,A-20261216T124000Z "
            "B-20261216T124000Z\n");
  ASSERT_EQ(problems.size(), 4u);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    EXPECT_TRUE(
        problems[i].starts_with(options.logs[0].second + ":" + std::to_string(i + 2) + ": "))
        << problems[i];
  }

  // A FIFO with a writer that never writes (the test holds it open), a file
  // far larger than any month's log (sparse: no disk is used), a file of
  // zeros with no line end and a folder: each is refused, the program ends.
  const std::string fifo = (dir_ / "fifo.csv").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing does not wait for a peer. While this
  // descriptor is open the FIFO has a writer, so a program that read from it would wait for data
  // and never see an end of file.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  const std::string huge = (dir_ / "huge.csv").string();
  { std::ofstream(huge).put('x'); }
  // One byte over the limit, so 268435457 in the expected message means that 268435456 bytes (256
  // MiB) are still allowed.
  fs::resize_file(huge, kMostLogFileBytes + 1);
  // At 4 MiB this file is regular and under the size limit, so it is opened and read, unlike the
  // three in the table below.
  const std::string zeros = Write("zeros.csv", std::string(4 * 1024 * 1024, '\0'));
  const struct {
    std::string file;
    std::string err;
  } refused[] = {
      {fifo, "cannot read echo log " + fifo + ": it is not a regular file"},
      {huge, "cannot read echo log " + huge + ": it is 268435457 bytes, more than the"},
      {dir_.string(), "it is not a regular file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    const ProgramRun run = RunNetwork("match A=" + c.file, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // Held until the loop is over, since the FIFO case depends on the open writer.
  close(held);
  // An overlong line is a row problem, not a file problem: it is told once, the header is still
  // printed and the status is 0.
  const ProgramRun run = RunNetwork("match A='" + zeros + "'", dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "start_utc,station_count,stations,peaks_db,peaks_hz,ids\n");
  EXPECT_EQ(run.err, "orvake-network: " + zeros + ":1: the line is longer than 1024 bytes\n");
}

// main: what each outcome prints where, and its exit status, as the other
// programs do.
TEST_F(NetworkFilesTest, ProgramsOutcomesAndExitStatuses) {
  const std::string header = "start,duration_s,peak_db,peak_hz,start_utc\n";
  const std::string a = Write("a.csv", header + "x,1,-40.0,1000,2026-12-16 12:00:05\n");
  const std::string b = Write("b.csv", header + "x,1,-35.5,1010,2026-12-16 12:00:06\n");
  // Status 0 is a finished run or a help or version request, 2 a command line that is refused, and
  // 1 a valid command line whose files cannot be read. "--window 1" and "--window=2" are two
  // spellings of one option, so together they count as given twice.
  const struct {
    std::string args;
    int status;
    std::string outStart;  // standard output begins so
    std::string err;       // standard error holds this ("" for nothing)
  } cases[] = {
      {"--help", 0, "usage: orvake-network ", ""},
      {"match -h", 0, "usage: orvake-network ", ""},
      {"--version", 0, "orvake-network ", ""},
      {"match A=" + a + " B=" + b, 0,
       "start_utc,station_count,stations,peaks_db,peaks_hz,ids\n2026-12-16 12:00:05,2,A B,", ""},
      {"", 2, "", "orvake-network: no command given (watch or match); usage: orvake-network "},
      {"match --frobnicate A=" + a, 2, "", "orvake-network: unknown option \"--frobnicate\";"},
      {"match --window 1 --window=2 A=" + a, 2, "", "orvake-network: --window given twice;"},
      {"match --broker mqtt://h:1 A=" + a, 2, "",
       "orvake-network: unknown option \"--broker\" for match;"},
      {"watch --user w --password-file pw", 2, "", "orvake-network: --broker is needed for watch;"},
      {"watch --broker mqtt://h:1 --user w --password-file " + (dir_ / "none").string(), 1, "",
       "orvake-network: "},
      {"match A=" + a + " B=" + (dir_ / "none.csv").string(), 1, "",
       "orvake-network: cannot read echo log "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = RunNetwork(c.args, dir_);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      // One line, every line with the prefix.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

TEST_F(NetworkFilesTest, NetworkSettingsFromObserverIni) {
  struct Case {
    std::string group;
    std::string error;  // empty: read
  };
  // Without a [network] group the result is empty and no error. With one, the broker, user and
  // password file must all be there and valid, and the error names the group and key at fault. The
  // user "coincidence" is refused although its characters are all allowed.
  const std::vector<Case> cases = {
      {"[network]\nbroker=mqtts://h:8883\nuser=A-1\npassword_file=pw\nca_file=/etc/ca.crt\n", ""},
      {"[upload]\nurl=ftp://h/\n", ""},  // no [network]: nothing
      {"[network]\nbroker=http://h\nuser=A\npassword_file=pw\n", "network/broker"},
      {"[network]\nbroker=mqtt://h\nuser=A/B\npassword_file=pw\n", "network/user"},
      {"[network]\nbroker=mqtt://h\nuser=coincidence\npassword_file=pw\n", "network/user"},
      {"[network]\nbroker=mqtt://h\nuser=A\n", "network/password_file"},
  };
  for (const Case& c : cases) {
    const std::string ini = Write("Observer.ini", c.group);
    if (!c.error.empty()) {
      try {
        ReadNetworkSettings(ini);
        // Reached only when nothing was thrown; without it a bad group that was accepted would
        // pass unnoticed.
        ADD_FAILURE() << c.group;
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    const auto s = ReadNetworkSettings(ini);
    if (c.group.starts_with("[upload]")) {
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(s->broker.Text(), "mqtts://h:8883");
    EXPECT_EQ(s->user, "A-1");
    // A relative password_file is resolved against the folder of Observer.ini, not the working
    // directory; the absolute ca_file below stays as written.
    EXPECT_EQ(s->passwordFile, dir_ / "pw");  // relative to the station folder
    EXPECT_EQ(s->caFile, fs::path("/etc/ca.crt"));
  }
}

// Observer.ini names where the password is read and where the echoes go: it
// is read as the station's own regular file, and a FIFO under its name is
// refused at once instead of holding the station.
TEST_F(NetworkFilesTest, NetworkSettingsOnlyFromTheStationsOwnRegularFile) {
  const fs::path ini = dir_ / "Observer.ini";
  // No writer is open here, so a plain blocking open for reading would hang the test; the refusal
  // has to come without waiting for one.
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  EXPECT_THROW(ReadNetworkSettings(ini), Error);
  // The FIFO has to go first: Write would otherwise open it for writing and wait for a reader.
  fs::remove(ini);
  Write("Observer.ini", "[network]\nbroker=mqtt://h:1\nuser=A\npassword_file=pw\n");
  // The contents are valid and stay the same, so the write permission for group and others is the
  // sole reason for the refusal. Removing it makes the same file readable again, whatever umask it
  // was created under.
  fs::permissions(ini, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  EXPECT_THROW(ReadNetworkSettings(ini), Error);
  fs::permissions(ini, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  EXPECT_TRUE(ReadNetworkSettings(ini));
  fs::remove(ini);
  EXPECT_FALSE(ReadNetworkSettings(ini));  // no Observer.ini: no network
}

}  // namespace
}  // namespace orvake
