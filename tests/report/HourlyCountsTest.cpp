// Reading the hourly CSV files: liberal about how a time is written, strict
// about the numbers, every bad row reported with its place and skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "report/CommandLine.h"
#include "report/ReportError.h"
#include "rmob/HourlyCounts.h"
#include "rmob/MonthFiles.h"

namespace orvake::report {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using rmob::FirstHourOf;
using rmob::HourKey;
using rmob::HourlyCounts;
using rmob::ParseUtcHour;
using rmob::ReadHourlyFiles;

// Adds `h` to the key of the day's first hour, so keys are consecutive integers and differences
// between them are hours. The count starts at 1970-01-01 00:00 UTC: the case below for 1969-12-31
// 23:00 expects -1, which makes negative keys valid values rather than error marks. Nothing here
// checks the date or limits `h`, so pass real dates and hours of that day.
HourKey Hour(int y, unsigned m, unsigned d, int h) {
  return FirstHourOf(sys_days(year{y} / month{m} / day{d})) + h;
}

TEST(UtcHour, AcceptsTheCommonWaysOfWritingATime) {
  const HourKey five = Hour(2026, 11, 3, 5);
  // A UTC offset is subtracted before the minutes are dropped, and the order matters: 06:30+01:00
  // is 05:30 UTC and falls in hour 5, 00:30-0430 is 05:00 UTC, and 00:00+06 goes back to 18:00 on
  // the day before. A time without a zone is taken as UTC.
  const std::pair<const char*, std::optional<HourKey>> cases[] = {
      {"2026-11-03 05:00:00", five},
      {"2026-11-03T05:00:00", five},
      {"2026-11-03T05:00:00Z", five},
      {"2026-11-03 05:00:00 UTC", five},
      {" 2026-11-03 05:00:00 ", five},
      {"\"2026-11-03 05:00:00\"", five},
      {"2026-11-03 05:00", five},
      {"2026-11-03 05:59:59.75", five},  // the hour that holds the instant
      {"2026-11-03T06:30:00+01:00", five},
      {"2026-11-03T00:30:00-0430", five},
      {"2026-11-03 00:00:00+06", Hour(2026, 11, 2, 18)},
      {"1969-12-31 23:00:00", -1},
      {"2028-02-29 12:00:00", Hour(2028, 2, 29, 12)},
      // Not a time at all, or not a real one.
      {"", std::nullopt},
      {"2026-11-03", std::nullopt},
      {"03/11/2026 05:00", std::nullopt},
      {"2026-11-3 05:00:00", std::nullopt},
      {"2026-02-29 05:00:00", std::nullopt},
      {"2026-11-31 05:00:00", std::nullopt},
      {"2026-11-03 24:00:00", std::nullopt},
      {"2026-11-03 05:60:00", std::nullopt},
      {"2026-11-03 05:00:00 CET", std::nullopt},
      {"2026-11-03 05:00:00x", std::nullopt},
      {"2026-11-03 05:00:00+25:00", std::nullopt},
  };
  // Comparing optionals covers both halves of the table, since an empty result equals only
  // `std::nullopt`. The quotes in the message make leading and trailing blanks visible.
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ParseUtcHour(text), expected) << "'" << text << "'";
}

// A month's file begun by an earlier version: old rows under the old
// header, then rows with the classes' columns. Echoes count every row;
// meteors only the rows that have them (an hour without is not observed);
// a skipped quality leaves its hour out whatever is counted.
TEST(HourlyCounts, CountsEchoesOrMeteorsAndLeavesSkippedQualitiesOut) {
  // The header names four columns while four of the rows have nine, so the width of the row
  // decides how it is read, not the header. The row for 08 has nine columns with its meteors left
  // empty, which must read as no value rather than as zero or an error.
  const std::string text =
      "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
      "2026-11-03 04:00:00,2026-11-03 04:00:00,12,3600\n"
      "2026-11-03 05:00:00,2026-11-03 05:00:00,30,3600,21,6.1,3.9,0,good\n"
      "2026-11-03 06:00:00,2026-11-03 06:00:00,90,3600,25,8.2,1.8,0,noisy\n"
      "2026-11-03 07:00:00,2026-11-03 07:00:00,40,3600,18,5.0,5.0,600,interfered\n"
      "2026-11-03 08:00:00,2026-11-03 08:00:00,3,600,,,,,partial\n";
  // The choice holds whether meteors are counted, then the qualities to leave out. Hour 08 is
  // empty in every case because of its coverage, not its quality: 600 of 3600 seconds is about
  // 0.17, under the 0.5 asked below. Hour 04 has no quality at all, so no skip list removes it,
  // and its 12 echoes stay when noisy hours are left out.
  const struct {
    const char* name;
    rmob::CountChoice choice;
    std::optional<std::int64_t> expected[5];  // hours 04 to 08
  } cases[] = {
      {"echoes", {}, {12, 30, 90, 40, std::nullopt}},
      {"meteors", {true, {}}, {std::nullopt, 21, 25, 18, std::nullopt}},
      {"echoes without noisy hours", {false, {"noisy"}}, {12, 30, std::nullopt, 40, std::nullopt}},
      {"meteors without noisy and interfered hours",
       {true, {"noisy", "interfered"}},
       {std::nullopt, 21, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The choice is fixed at construction, before any text is read. Rows add up inside the object,
    // so each case needs a new one or the second case would see doubled counts.
    HourlyCounts counts(c.choice);
    std::vector<std::string> problems;
    counts.ReadText(text, "hourly-2026-11.csv", problems);
    // The message after `<<` is evaluated only when the check fails, so `front()` is not called on
    // an empty vector. The same pattern is used in the tests below.
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (int h = 0; h < 5; ++h)
      EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 4 + h), 0.5), c.expected[h]) << "hour " << 4 + h;
  }
}

// The later columns are checked like the others: a row no station could
// have written is refused by its line, the rest still count.
TEST(HourlyCounts, RefusesBadQualityColumns) {
  // Each row has one value out of place. Meteors are a subset of the echoes, so 4 meteors among 3
  // echoes is refused, and interference cannot last longer than the 3600 seconds of an hour, so
  // 3601 is refused. The expected text is the column's name with the value in quotes, which lets a
  // user find the cell.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600,4,1.0,9.0,0,good", "meteors '4'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600,-1,1.0,9.0,0,good", "meteors '-1'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600,1,nan,9.0,0,good", "noise_floor_db 'nan'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600,1,1.0,9.0,3601,good",
       "interference_s '3601'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600,1,1.0,9.0,0,fine", "quality 'fine'"},
  };
  for (const auto& [row, reason] : cases) {
    HourlyCounts counts;
    std::vector<std::string> problems;
    counts.ReadText(std::string(test::kHeader) + row + "\n", "h.csv", problems);
    // This must be an ASSERT: the next line indexes `problems[0]`, which does not exist if the row
    // was accepted.
    ASSERT_EQ(problems.size(), 1u) << row;
    EXPECT_NE(problems[0].find(reason), std::string::npos) << problems[0];
    EXPECT_TRUE(counts.Empty()) << row;
  }
}

TEST(ReportCommandLine, CountAndSkipQuality) {
  // The first element is the command, without a program name in front of it. The skipped qualities
  // come as one comma-separated argument and are expected in the order given.
  const std::vector<std::string> good = {"rmob", "--count", "meteors", "--skip-quality",
                                         "noisy,saturated"};
  const CommandLine cl = ParseCommandLine(good);
  EXPECT_TRUE(cl.meteors);
  EXPECT_EQ(cl.skipQualities, (std::vector<std::string>{"noisy", "saturated"}));
  EXPECT_FALSE(ParseCommandLine(std::vector<std::string>{"rmob"}).meteors);
  // One unknown name in the list refuses the whole list, even next to a known one, and an empty
  // list is an error rather than a way to skip nothing. Every entry needs at least three elements
  // because the failure message reads `bad[2]`.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"rmob", "--count", "all"},
        std::vector<std::string>{"rmob", "--skip-quality", "noisy,bad"},
        std::vector<std::string>{"rmob", "--skip-quality", ""}}) {
    EXPECT_THROW(ParseCommandLine(bad), UsageError) << bad[2];
  }
}

TEST(HourlyCounts, UsesTheUtcColumnAndAddsRowsOfTheSameHour) {
  HourlyCounts counts;
  std::vector<std::string> problems;
  // Local time an hour ahead of UTC; the second run repeats 05 UTC.
  counts.ReadText(
      "hour_start_local,hour_start_utc,echoes,seconds_recorded\r\n"
      "2026-11-03 06:00:00,2026-11-03 05:00:00,7,1000\r\n"
      "2026-11-03 07:00:00,2026-11-03 06:00:00,4,3600\r\n",
      "a.csv", problems);
  // This text has no header and continues the same `counts`, so its 05 UTC row must be added to
  // the one from the first text instead of replacing it.
  counts.ReadText("2026-11-03 06:00:00,2026-11-03 05:00:00,5,900.5\n", "b.csv", problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Guards the two dereferences that follow, as `Find` gives a null pointer for an hour without
  // rows.
  ASSERT_NE(counts.Find(Hour(2026, 11, 3, 5)), nullptr);
  EXPECT_EQ(counts.Find(Hour(2026, 11, 3, 5))->echoes, 12);
  EXPECT_DOUBLE_EQ(counts.Find(Hour(2026, 11, 3, 5))->seconds, 1900.5);
  // 07:00 occurs only in the local column, so finding that hour would mean the wrong column was
  // used as the key.
  EXPECT_EQ(counts.Find(Hour(2026, 11, 3, 7)), nullptr);
  EXPECT_EQ(counts.LastHour(), Hour(2026, 11, 3, 6));

  // Coverage: the added seconds reach half the hour; an hour without rows
  // has no data whatever the coverage asked.
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 5), 0.5), 12);
  // 0.53 of an hour is 1908 seconds, just above the 1900.5 recorded (1000 + 900.5), while the 0.5
  // asked before needs only 1800. The two limits close in on the sum from both sides.
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 5), 0.53), std::nullopt);
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 4), 0.0), std::nullopt);
}

TEST(HourlyCounts, CountsNoHourCouldHoldAreRefusedNotWrapped) {
  HourlyCounts counts;
  std::vector<std::string> problems;
  std::string text = test::kHeader;
  // Each of these counts fits in 64 bits by itself, but ten of them make nearly 10^19, beyond the
  // maximum of about 9.22 × 10^18, so adding them would overflow. They therefore have to be
  // refused row by row, before any sum is made.
  for (int i = 0; i < 10; ++i)
    text += "2026-11-03 05:00:00,2026-11-03 05:00:00,999999999999999999,360\n";
  // Exactly the largest count accepted, so the limit is inclusive. It also shows that the refused
  // rows left nothing behind in the same hour.
  text += "2026-11-03 05:00:00,2026-11-03 05:00:00,100000,360\n";
  counts.ReadText(text, "hourly-2026-11.csv", problems);
  ASSERT_EQ(problems.size(), 10u);
  EXPECT_EQ(problems[9],
            "hourly-2026-11.csv:11: echoes '999999999999999999' cannot be an hour's count (0 to "
            "100000)");
  EXPECT_EQ(counts.Find(Hour(2026, 11, 3, 5))->echoes, 100000);
  HourlyCounts sums;
  // `Add` does not apply the 100000 limit of the file rows, so it needs its own overflow check. On
  // overflow it returns false and leaves the earlier sum as it was.
  ASSERT_TRUE(sums.Add(1, INT64_MAX, 1.0));
  EXPECT_FALSE(sums.Add(1, 1, 1.0));
  EXPECT_EQ(sums.Find(1)->echoes, INT64_MAX);
}

TEST(HourlyCounts, ReportsEveryMalformedRowWithItsPlaceAndKeepsTheRest) {
  struct Case {
    const char* row;
    const char* reason;
  };
  // Numbers must be plain decimals: no sign, exponent, `nan` or `inf`, and digits on both sides of
  // a decimal point. Echoes are whole numbers, so even `1.0` is refused. The count of twenty nines
  // does not fit in 64 bits and must fail as a parse error instead of being cut to some smaller
  // value. The local time is checked too, although the hour comes from the UTC column.
  const Case bad[] = {
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,-1,3600", "echoes '-1'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,1.0,3600", "echoes '1.0'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,1e3,3600", "echoes '1e3'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,,3600", "echoes ''"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,12x,3600", "echoes '12x'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,99999999999999999999,3600", "echoes"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,-5", "seconds_recorded '-5'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,3600.5", "seconds_recorded '3600.5'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,1e3", "seconds_recorded '1e3'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,nan", "seconds_recorded 'nan'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,inf", "seconds_recorded 'inf'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,.5", "seconds_recorded '.5'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,5.", "seconds_recorded '5.'"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3", "expected 4 or 9 columns, found 3"},
      {"2026-11-03 05:00:00,2026-11-03 05:00:00,3,60,1", "expected 4 or 9 columns, found 5"},
      {"2026-11-03 05:00:00,yesterday,3,60", "hour_start_utc 'yesterday'"},
      {"soon,2026-11-03 05:00:00,3,60", "hour_start_local 'soon'"},
  };
  for (const Case& c : bad) {
    HourlyCounts counts;
    std::vector<std::string> problems;
    counts.ReadText(std::string(test::kHeader) +
                        "2026-11-03 04:00:00,2026-11-03 04:00:00,2,3600\n" + c.row +
                        "\n\n2026-11-03 06:00:00,2026-11-03 06:00:00,9,3600\n",
                    "hourly-2026-11.csv", problems);
    ASSERT_EQ(problems.size(), 1u) << c.row;
    EXPECT_TRUE(problems[0].starts_with("hourly-2026-11.csv:3: ")) << problems[0];
    EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
    // The rows around it still count, the bad one not at all.
    EXPECT_EQ(counts.Hours().size(), 2u) << c.row;
    // Asks for full coverage, which a row of exactly 3600 seconds has to meet.
    EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 6), 1.0), 9) << c.row;
  }
}

TEST(HourlyCounts, AHeaderWithOtherColumnsSkipsTheFile) {
  HourlyCounts counts;
  std::vector<std::string> problems;
  counts.ReadText(
      "hour_start_utc,hour_start_local,echoes,seconds_recorded\n"
      "2026-11-03 05:00:00,2026-11-03 06:00:00,7,3600\n",
      "old.csv", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("old.csv:1: the header is not")) << problems[0];
  EXPECT_TRUE(counts.Empty());

  // Without any header, with a byte order mark and upper-case names: fine.
  problems.clear();
  counts.ReadText("2026-11-03 05:00:00,2026-11-03 05:00:00,7,3600\n", "bare.csv", problems);
  // The byte order mark has to be removed before the first name is compared, and names are
  // compared without regard to case or surrounding blanks. The last hex escape ends at the `H`
  // because that is not a hex digit; a name starting with A to F would be swallowed by the escape
  // and need a split literal.
  counts.ReadText(
      "\xEF\xBB\xBFHOUR_START_LOCAL, hour_start_utc ,Echoes,seconds_recorded\n"
      "2026-11-03 05:00:00,2026-11-03 05:00:00,1,3600\n",
      "bom.csv", problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // 7 from the bare file and 1 from this one; the refused file's 7 are not in the sum.
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 5), 0.5), 8);
}

TEST(HourlyFiles, ReadsTheFolderAndTheNamedFilesEachOnce) {
  test::TempDir tmp;
  // The row is from November in every file, including the one named for October: the name decides
  // whether a file is read, the row decides which hour it counts for.
  const std::string row = "2026-11-03 05:00:00,2026-11-03 05:00:00,1,3600\n";
  test::WriteFile(tmp / "hourly-2026-10.csv", std::string(test::kHeader) + row);
  test::WriteFile(tmp / "hourly-2026-11.csv", std::string(test::kHeader) + row + row);
  test::WriteFile(tmp / "other.csv", std::string(test::kHeader) + row);
  test::WriteFile(tmp / "hourly-notes.txt", "not read");
  fs::create_directories(tmp / "extra");
  test::WriteFile(tmp / "extra" / "run.csv", std::string(test::kHeader) + row);

  std::vector<std::string> problems;
  // The folder's own file named again, by another path, counts once.
  const std::vector<std::string> named = {(tmp / "extra" / "run.csv").string(),
                                          (tmp / "extra" / ".." / "hourly-2026-10.csv").string()};
  const HourlyCounts counts = ReadHourlyFiles(tmp.Path(), named, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // One row from the October file, two from the November file and one from `extra/run.csv` make 4.
  // Reading `other.csv` or counting the October file twice would give 5.
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 5), 0.5), 4);

  // A named file that is not there is reported; the rest is still read.
  const std::vector<std::string> missing = {(tmp / "nope.csv").string()};
  // `problems` is reused and is appended to, so the size check below relies on the first read
  // having left it empty. Without `extra/run.csv` the sum is 3, as the folder's subfolders are not
  // searched.
  const HourlyCounts rest = ReadHourlyFiles(tmp.Path(), missing, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("nope.csv: cannot be read"), std::string::npos) << problems[0];
  EXPECT_EQ(rest.Echoes(Hour(2026, 11, 3, 5), 0.5), 3);
}

// What is read of a file is bounded: a junk file far larger than any month
// is refused unread with one line, a file of many bad rows gives ten of them
// and a count, and a FIFO under an hourly name is refused, not waited on (a
// blocking open would hang here).
TEST(HourlyFiles, ReadingIsBoundedInSizeInProblemsAndInWaiting) {
  test::TempDir tmp;
  const std::string row = "2026-11-03 05:00:00,2026-11-03 05:00:00,1,3600\n";
  test::WriteFile(tmp / "hourly-2026-09.csv", std::string(8 * 1024 * 1024, 'x'));
  std::string bad = test::kHeader;
  for (int i = 0; i < 30; ++i)
    bad += "junk\n";
  // The good row comes after the 30 bad ones, so it counts only if reading goes on once the limit
  // on reported problems is reached.
  test::WriteFile(tmp / "hourly-2026-10.csv", bad + row);
  test::WriteFile(tmp / "hourly-2026-11.csv", std::string(test::kHeader) + row);
  const fs::path fifo = tmp / "fifo.csv";
  // No writer opens this FIFO, so an ordinary open for reading would block. The kind of file must
  // be known before or without such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::vector<std::string> problems;
  const std::vector<std::string> named = {fifo.string()};
  const HourlyCounts counts = ReadHourlyFiles(tmp.Path(), named, problems);
  EXPECT_EQ(counts.Echoes(Hour(2026, 11, 3, 5), 0.5), 2);

  const std::string big = (tmp / "hourly-2026-09.csv").string();
  const std::string junk = (tmp / "hourly-2026-10.csv").string();
  // One line for the oversized file, ten for bad rows, one summary and one for the FIFO. The fixed
  // positions below also require an order: the folder's files by name, then the files named by the
  // caller.
  ASSERT_EQ(problems.size(), 1u + 10u + 1u + 1u);
  EXPECT_EQ(problems[0], big + ": is 8388608 bytes, more than the 1048576 this file may hold");
  for (std::size_t i = 1; i <= 10; ++i)
    EXPECT_TRUE(problems[i].starts_with(junk + ":" + std::to_string(i + 1) + ":")) << problems[i];
  EXPECT_EQ(problems[11], junk + ": and 20 more problems");
  EXPECT_EQ(problems[12], fifo.string() + ": is not a regular file");
}

TEST(CommandLine, ReadsBothCommands) {
  // Mixes both ways to give a value, `--month=2028-02` and `--dir st`. `--png` takes no value, so
  // the `a.csv` after it is an input file, and options may still follow a file. After `--`
  // everything is a file, even `--b.csv`.
  const std::vector<std::string> rmob = {
      "rmob", "--dir", "st",    "--month=2028-02", "--min-coverage",     "0.25", "--out",
      "out",  "--png", "a.csv", "--upload",        "--upload-timeout=5", "--",   "--b.csv"};
  const CommandLine r = ParseCommandLine(rmob);
  EXPECT_EQ(r.command, Command::kRmob);
  EXPECT_EQ(r.dir, "st");
  EXPECT_EQ(r.month, year{2028} / month{2});
  EXPECT_EQ(r.minCoverage, 0.25);
  EXPECT_EQ(r.out, "out");
  EXPECT_TRUE(r.png);
  EXPECT_TRUE(r.upload);
  EXPECT_EQ(r.uploadTimeout, 5);
  EXPECT_EQ(r.files, (std::vector<std::string>{"a.csv", "--b.csv"}));

  const std::vector<std::string> plot = {"plot", "--from", "2026-12-01", "--to", "2026-12-07"};
  // `--dir` and `--min-coverage` are left out here so that the checks below pin their defaults.
  const CommandLine p = ParseCommandLine(plot);
  EXPECT_EQ(p.command, Command::kPlot);
  EXPECT_EQ(p.dir, ".");
  EXPECT_EQ(p.minCoverage, 0.5);
  EXPECT_EQ(p.from, sys_days(year{2026} / month{12} / day{1}));
  EXPECT_EQ(p.to, sys_days(year{2026} / month{12} / day{7}));
}

TEST(CommandLine, RejectsWhatItCannotUse) {
  // Covers options that belong to the other command, missing or empty values, and values just
  // outside their range, such as timeouts of 0 and 61. `2026-02-30` has the right form but is no
  // real date. A plot may not end before it starts, and 2026-01-01 to 2027-01-02 is too long at
  // 367 days, both ends included.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"month"},
      {"rmob", "--from", "2026-12-01"},
      {"plot", "--month", "2026-12"},
      {"plot", "--png"},
      {"plot", "--upload"},
      {"rmob", "--upload-timeout", "0"},
      {"rmob", "--upload-timeout", "61"},
      {"rmob", "--upload-timeout", "9999"},
      {"rmob", "--upload-timeout", "ten"},
      {"rmob", "--upload-timeout"},
      {"rmob", "--month", "2026-13"},
      {"rmob", "--month", "26-12"},
      {"rmob", "--month"},
      {"rmob", "--dir="},
      {"rmob", "--min-coverage", "1.5"},
      {"rmob", "--min-coverage", "-0.1"},
      {"rmob", "--min-coverage", "half"},
      {"plot", "--from", "2026-02-30"},
      {"plot", "--from", "2026-12-08", "--to", "2026-12-07"},
      {"plot", "--from", "2026-01-01", "--to", "2027-01-02"},
  };
  for (const auto& args : bad) {
    std::string line;
    // Joins the arguments so that a failure shows which command line was accepted; for the empty
    // one the text is blank.
    for (const auto& a : args)
      line += a + " ";
    EXPECT_THROW(ParseCommandLine(args), UsageError) << line;
  }
}

}  // namespace
}  // namespace orvake::report
