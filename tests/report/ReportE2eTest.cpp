// The real orvake-report executable as a subprocess: exit statuses, no need
// of a display, and a month made from what the real orvake-replay wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ReportTestSupport.h"

namespace orvake::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `exe` with `args` in `cwd`, TZ=UTC, without a display; `env` adds
// variables.
Outcome RunProgram(const char* exe, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& extraEnv = {}) {
  replay::test::Process program(exe, args, cwd, extraEnv);
  Outcome o;
  o.status = program.Wait();
  o.out = program.Out();
  o.err = program.Err();
  return o;
}

Outcome Report(const std::vector<std::string>& args, const fs::path& cwd,
               const std::vector<std::string>& extraEnv = {}) {
  return RunProgram(ORVAKE_REPORT_EXE, args, cwd, extraEnv);
}

TEST(ReportE2E, ExitStatuses) {
  TempDir tmp;
  WriteFile(tmp / "hourly-2026-11.csv",
            std::string(test::kHeader) + "2026-11-03 05:00:00,2026-11-03 05:00:00,7,3600\n");
  // Usage errors: 2, with the usage on standard error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"graph"},
                                               {"rmob", "--month", "November"},
                                               {"plot", "--min-coverage", "2"},
                                               {"rmob", "--colour"}}) {
    const Outcome o = Report(args, tmp.Path());
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("usage: orvake-report rmob"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = Report({"--help"}, tmp.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: orvake-report rmob")) << help.out;
  const Outcome version = Report({"--version"}, tmp.Path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orvake-report " ORVAKE_VERSION "\n");

  // No Observer.ini: 1, the file named, nothing written.
  Outcome o = Report({"rmob"}, tmp.Path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "orvake-report: ./Observer.ini: the station description is missing\n");
  EXPECT_EQ(o.out, "");

  // All well: 0, one line per file. A display that is not there (and a
  // platform that would need one) changes nothing.
  test::WriteObserver(tmp.Path());
  o = Report({"rmob", "--png"}, tmp.Path(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "wrote ./TESTER_112026rmob.TXT\nwrote ./RMOB-202611.dat\nwrote ./TESTER_112026.jpg\n"
            "wrote ./TESTER_112026.png\n");
  o = Report({"plot"}, tmp.Path(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "wrote ./counts.png\n");

  // A bad row: 1, yet the report is written.
  WriteFile(tmp / "hourly-bad.csv", "2026-11-03 06:00:00,2026-11-03 06:00:00,7,3600,\n");
  o = Report({"rmob"}, tmp.Path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "orvake-report: ./hourly-bad.csv:1: expected 4 or 9 columns, found 5\n");
  EXPECT_EQ(o.out,
            "wrote ./TESTER_112026rmob.TXT\nwrote ./RMOB-202611.dat\nwrote ./TESTER_112026.jpg\n");

  // A count too large for its cell: a remark on stderr, yet success.
  fs::remove(tmp / "hourly-bad.csv");
  WriteFile(tmp / "hourly-many.csv", "2026-11-04 06:00:00,2026-11-04 06:00:00,12000,3600\n");
  o = Report({"rmob"}, tmp.Path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "orvake-report: 1 hour has more than 9999 echoes; the month file shows 9999\n");
}

std::vector<std::string> Split(const std::string& text, char by);

// Junk under an hourly file's name, far larger than a month, with the
// address space limited to 512 MB: refused unread with one line, the month
// still made from the other file. A file of bad rows gives ten of them and a
// count, not one line per row.
TEST(ReportE2E, JunkHourlyFilesAreBoundedInMemoryAndInMessages) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-2026-11.csv",
            std::string(test::kHeader) + "2026-11-03 05:00:00,2026-11-03 05:00:00,7,3600\n");
  std::string junk(8 * 1024 * 1024, 'x');
  for (std::size_t i = 80; i < junk.size(); i += 81)
    junk[i] = '\n';
  WriteFile(tmp / "hourly-2026-10.csv", junk);
  WriteFile(tmp / "hourly-2026-09.csv", std::string(test::kHeader) + junk.substr(0, 512 * 1024));
  const Outcome o = RunProgram(
      "/bin/sh",
      {"-c", std::string("ulimit -v 524288; exec ") + ORVAKE_REPORT_EXE + " rmob --month 2026-11"},
      tmp.Path());
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out,
            "wrote ./TESTER_112026rmob.TXT\nwrote ./RMOB-202611.dat\nwrote ./TESTER_112026.jpg\n");
  const auto lines = Split(o.err, '\n');
  ASSERT_EQ(lines.size(), 12u) << o.err;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(
        lines[i].starts_with("orvake-report: ./hourly-2026-09.csv:" + std::to_string(i + 2) + ":"))
        << lines[i];
  }
  EXPECT_TRUE(lines[10].starts_with("orvake-report: ./hourly-2026-09.csv: and 64")) << lines[10];
  EXPECT_TRUE(lines[10].ends_with(" more problems")) << lines[10];
  EXPECT_EQ(lines[11],
            "orvake-report: ./hourly-2026-10.csv: is 8388608 bytes, more than the 1048576 this "
            "file may hold");
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);)
    parts.push_back(part);
  return parts;
}

// Five minutes from 12:58 with tone bursts: echoes in two UTC hours.
TEST(ReportE2E, MonthFromTheReplayToolsHourlyFile) {
  TempDir tmp;
  replay::test::Signal signal;
  signal.seconds = 300;
  signal.bursts = {{20, 3}, {70, 4}, {117, 6}, {150, 2}, {200, 3}, {298, 5}};
  replay::test::WriteRecording(tmp / "rec.wav", signal, 8192, 1, replay::test::SampleFormat::U8);
  fs::create_directories(tmp / "station");
  WriteFile(tmp / "station" / "Create.txt", "15\r\n1000\r\n800\r\n");
  WriteFile(tmp / "station" / "Header.txt", "TST\r\nTest station\r\n");
  test::WriteObserver(tmp / "station");

  const Outcome replay = RunProgram(ORVAKE_REPLAY_EXE,
                                    {"--dir", "station", "--start", "2026-01-15 12:58:00",
                                     "--hourly", "station/hourly-2026-01.csv", "rec.wav"},
                                    tmp.Path(), {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(replay.status, 0) << replay.err;

  // The replay's rows, summed per UTC hour by the test.
  std::map<std::string, long> echoes;
  const auto rows = Split(test::ReadFile(tmp / "station" / "hourly-2026-01.csv"), '\n');
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,"
            "margin_db,interference_s,quality");
  long total = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto fields = Split(rows[i], ',');
    ASSERT_EQ(fields.size(), 9u) << rows[i];
    echoes[fields[1].substr(0, 13)] += std::stol(fields[2]);
    total += std::stol(fields[2]);
  }
  EXPECT_EQ(total, 6);

  // Two hours of a few minutes each: a low coverage lets them count.
  const Outcome report = Report({"rmob", "--dir", "station", "--min-coverage", "0.03"}, tmp.Path());
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string text = test::ReadFile(tmp / "station" / "TESTER_012026rmob.TXT");
  const auto lines = Split(text, '\n');
  ASSERT_EQ(lines.size(), 1u + 31u + 17u);
  EXPECT_TRUE(lines[0].starts_with("jan| 00h|"));
  const auto cells = Split(lines[15], '|');   // 15 January
  ASSERT_EQ(cells.size(), 26u) << lines[15];  // day, 24 hours, CR
  EXPECT_EQ(cells[0], " 15");
  for (int hour = 0; hour < 24; ++hour) {
    char key[16];
    std::snprintf(key, sizeof key, "2026-01-15 %02d", hour);
    std::string cell = cells[hour + 1];
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    const auto it = echoes.find(key);
    EXPECT_EQ(cell, it == echoes.end() ? "???" : std::to_string(it->second)) << key;
  }
  EXPECT_TRUE(fs::is_regular_file(tmp / "station" / "TESTER_012026.jpg"));

  // At the default coverage, a few minutes are no data.
  const Outcome strict = Report({"rmob", "--dir", "station"}, tmp.Path());
  ASSERT_EQ(strict.status, 0) << strict.err;
  EXPECT_EQ(Split(test::ReadFile(tmp / "station" / "TESTER_012026rmob.TXT"), '\n')[15],
            " 15|??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |??? |"
            "??? |??? |??? |??? |??? |??? |??? |??? |\r");
}

}  // namespace
}  // namespace orvake::report
