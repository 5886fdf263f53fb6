// What goes wrong: the station description, the rows, the month, the output.
// Nothing is written half, and every problem is named.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "support/OutputNodes.h"
#include "report/CommandLine.h"
#include "report/Report.h"

namespace orvake::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Lists the names directly inside the folder, without descending or looking at contents. A set
// makes two listings comparable, since directory_iterator gives no fixed order. Comparing one from
// before a run with one from after shows files added or removed, but not a file rewritten in
// place.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Goes through the real command line parser, so the tests cover options and report together. The
// list starts with the subcommand ("rmob" or "plot"), with no program name before it.
ReportOutcome RunArgs(std::vector<std::string> args) {
  return RunReport(ParseCommandLine(args));
}

const std::string kGoodRows = std::string(test::kHeader) +
                              "2026-11-03 05:00:00,2026-11-03 05:00:00,7,3600\n"
                              "2026-11-03 06:00:00,2026-11-03 06:00:00,8,3600\n";

TEST(ReportErrors, StationDescriptionMissingOrIncomplete) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;  // nullopt-like: "" drops the key
    bool writeFile;
    // A fragment searched for anywhere in the problem, so it may start in the middle of the path
    // or stop before the end.
    const char* message;
  };
  // Each case breaks one thing only, because the loop expects exactly one problem. The numbers lie
  // just outside the valid ranges: 91 is past 90 degrees of latitude, -180.5 is past -180 of
  // longitude.
  const Case cases[] = {
      {"no file", {}, false, "Observer.ini: the station description is missing"},
      {"no observer", {{"observer", ""}}, true, "Observer.ini: the key 'observer' is missing"},
      {"no latitude", {{"latitude", ""}}, true, "Observer.ini: the key 'latitude' is missing"},
      {"no longitude", {{"longitude", ""}}, true, "Observer.ini: the key 'longitude' is missing"},
      {"latitude not a number", {{"latitude", "north"}}, true, "the key 'latitude' is 'north'"},
      {"latitude out of range", {{"latitude", "91"}}, true, "the key 'latitude' is '91'"},
      {"longitude out of range", {{"longitude", "-180.5"}}, true, "the key 'longitude'"},
      {"two words", {{"observer", "Jan Smit"}}, true, "'observer' is 'Jan Smit', not a single"},
      {"a path", {{"observer", "../up"}}, true, "'observer' is '../up', not a single word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // The rows are good in every case, so the one problem can only come from the description.
    WriteFile(tmp / "hourly-2026-11.csv", kGoodRows);
    if (c.writeFile)
      test::WriteObserver(tmp.Path(), c.changes);
    // Taken after the inputs are written, so that any difference later is the run's doing.
    const auto before = Entries(tmp.Path());
    const ReportOutcome o = RunArgs({"rmob", "--dir", tmp.Path().string()});
    // An assertion, not an expectation, because problems[0] is read next. A failure here also ends
    // the cases that follow.
    ASSERT_EQ(o.problems.size(), 1u);
    EXPECT_NE(o.problems[0].find(c.message), std::string::npos) << o.problems[0];
    EXPECT_NE(o.problems[0].find((tmp / "Observer.ini").string()), std::string::npos);
    EXPECT_EQ(o.ExitStatus(), 1);
    EXPECT_TRUE(o.written.empty());
    EXPECT_EQ(Entries(tmp.Path()), before);
    // The observer's name begins the output names, so "../up" used as it stands would put the file
    // beside the temporary folder, where Entries does not look.
    EXPECT_FALSE(fs::exists(tmp.Path().parent_path() / "up_112026rmob.TXT"));
  }
}

TEST(ReportErrors, MalformedRowIsReportedSkippedAndTheRestWritten) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-2026-11.csv", kGoodRows +
                                            "2026-11-03 07:00:00,2026-11-03 07:00,x,3600\n" +
                                            "2026-11-03 08:00:00,2026-11-03 08:00:00,9,3600\n");
  const ReportOutcome o = RunArgs({"rmob", "--dir", tmp.Path().string()});
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_EQ(o.problems[0],
            (tmp / "hourly-2026-11.csv").string() + ":4: echoes 'x' is not a whole number");
  EXPECT_EQ(o.ExitStatus(), 1);
  // The text file, the .dat file and the picture: a bad row costs its own hour, not the outputs.
  EXPECT_EQ(o.written.size(), 3u);
  const std::string text = test::ReadFile(tmp / "TESTER_112026rmob.TXT");
  EXPECT_NE(text.find(" 03|??? |??? |??? |??? |??? | 7  | 8  |??? | 9  |??? |"), std::string::npos)
      << text;
}

TEST(ReportErrors, NoRowsForTheMonthOrTheDays) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-2026-11.csv", kGoodRows);
  const auto before = Entries(tmp.Path());

  ReportOutcome o = RunArgs({"rmob", "--dir", tmp.Path().string(), "--month", "2026-10"});
  EXPECT_EQ(o.problems, std::vector<std::string>{"no rows for 2026-10"});
  // Without an end date the plot covers seven days, both ends included: 4 to 10 November. The rows
  // are from the 3rd, one day too early.
  o = RunArgs({"plot", "--dir", tmp.Path().string(), "--from", "2026-11-04"});
  EXPECT_EQ(o.problems, std::vector<std::string>{"no rows from 2026-11-04 to 2026-11-10"});
  EXPECT_EQ(Entries(tmp.Path()), before);

  // No hourly files at all.
  TempDir empty;
  test::WriteObserver(empty.Path());
  o = RunArgs({"rmob", "--dir", empty.Path().string()});
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_TRUE(o.problems[0].starts_with("no hourly rows found")) << o.problems[0];
}

TEST(ReportErrors, UnwritableOutput) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-2026-11.csv", kGoodRows);
  WriteFile(tmp / "plain-file", "x");

  // A folder that cannot be made (a file stands in its way).
  ReportOutcome o = RunArgs(
      {"rmob", "--dir", tmp.Path().string(), "--out", (tmp / "plain-file" / "reports").string()});
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_NE(o.problems[0].find("plain-file/reports: cannot create the output folder"),
            std::string::npos)
      << o.problems[0];
  EXPECT_EQ(o.ExitStatus(), 1);
  EXPECT_TRUE(o.written.empty());

  // The text file's name taken by a folder: refused as one, and no
  // temporary file is left behind; the pictures are still written.
  fs::create_directories(tmp / "out" / "TESTER_112026rmob.TXT");
  o = RunArgs({"rmob", "--dir", tmp.Path().string(), "--out", (tmp / "out").string()});
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_NE(o.problems[0].find("TESTER_112026rmob.TXT: is a folder"), std::string::npos)
      << o.problems[0];
  EXPECT_EQ(o.ExitStatus(), 1);
  // The first name is the blocking folder itself. Comparing the whole set is what would reveal a
  // leftover temporary file.
  EXPECT_EQ(Entries(tmp / "out"), (std::set<std::string>{"TESTER_112026rmob.TXT", "RMOB-202611.dat",
                                                         "TESTER_112026.jpg"}));

  // A missing --out folder is made.
  o = RunArgs({"rmob", "--dir", tmp.Path().string(), "--out", (tmp / "new" / "folder").string()});
  // front() is evaluated only when the check fails, so it is never called on an empty list.
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();
  EXPECT_TRUE(fs::is_regular_file(tmp / "new" / "folder" / "TESTER_112026rmob.TXT"));

  // The plot into a folder that is not there.
  o = RunArgs({"plot", "--dir", tmp.Path().string(), "--out",
               (tmp / "plain-file" / "counts.png").string()});
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_NE(o.problems[0].find("counts.png: cannot create a temporary file"), std::string::npos)
      << o.problems[0];
}

// The month file written into a FIFO is gone once its reader has it: the
// upload, which sends files on disk only, refuses it and says why, instead
// of waiting on the FIFO.
TEST(ReportErrors, AMonthFileStreamedAwayIsNotUploaded) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  // The default description is kept and the upload section appended, so the station keys stay
  // valid.
  std::string ini = orvake::replay::test::ReadFile(tmp / "Observer.ini");
  WriteFile(tmp / "Observer.ini",
            ini + "[upload]\nurl=ftp://127.0.0.1:9/\nuser=a\npassword_file=pw\n");
  WriteFile(tmp / "pw", "secret\n");
  ::chmod((tmp / "pw").c_str(), 0600);
  WriteFile(tmp / "hourly-2026-11.csv", kGoodRows);
  const fs::path text = tmp / "TESTER_112026rmob.TXT";
  ASSERT_TRUE(orvake::test::MakeNode(text, orvake::test::NodeKind::kFifo));
  // The reader must be set up before the run: opening a FIFO for writing normally blocks until
  // someone opens it for reading.
  orvake::test::FifoReader reader(text);
  const ReportOutcome o = RunArgs({"rmob", "--dir", tmp.Path().string(), "--upload"});
  EXPECT_TRUE(reader.Bytes().starts_with("nov| 00h|")) << reader.Bytes();
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_EQ(o.problems[0], "upload of TESTER_112026rmob.TXT to ftp://127.0.0.1:9/: " +
                               text.string() + " is not a regular file");
  EXPECT_TRUE(o.uploaded.empty());
  // The node is still a FIFO, so the output was written into it and did not replace it with a
  // regular file.
  EXPECT_TRUE(orvake::test::IsNode(text, orvake::test::NodeKind::kFifo));
}

}  // namespace
}  // namespace orvake::report
