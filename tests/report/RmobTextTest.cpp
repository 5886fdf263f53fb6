// The monthly text file, byte for byte, and read back by a parser of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "report/CommandLine.h"
#include "report/Report.h"
#include "rmob/RmobText.h"

namespace orvake::report {
namespace {

using rmob::FormatDecimalDegrees;
using rmob::FormatDms;

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Follows the month's name directly on the first line, as in 'nov| 00h|'.
const std::string kHours =
    "| 00h| 01h| 02h| 03h| 04h| 05h| 06h| 07h| 08h| 09h| 10h| 11h| 12h| 13h| 14h| 15h| 16h| "
    "17h| 18h| 19h| 20h| 21h| 22h| 23h|\r\n";

// Cells for `count` hours in a row, each with its closing bar. Unknown(24) is a whole day; in a
// mixed row the known cells and these counts must add up to 24.
std::string Unknown(int count) {
  std::string cells;
  for (int i = 0; i < count; ++i)
    cells += "??? |";
  return cells;
}

// Runs the rmob command on `dir`; `extra` goes after the folder, for options such as --month or
// --out.
ReportOutcome Rmob(const fs::path& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"rmob", "--dir", dir.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunReport(ParseCommandLine(args));
}

// The station block of the default test Observer.ini, keys in the
// archive's order.
const std::string kDefaultStation =
    "[Observer]TESTER\r\n"
    "[Country]Chile\r\n"
    "[City]Santiago\r\n"
    "[Longitude]070\xB0"
    "4009 W\r\n"
    "[Latitude ]033\xB0"
    "5208 S\r\n"
    "[Longitude GMAP]-70.6693\r\n"
    "[Latitude GMAP]-33.8688\r\n"
    "[Frequencies]143.050 MHz\r\n"
    "[Antenna]3-element Yagi\r\n"
    "[Azimut Antenna]180\r\n"
    "[Elevation Antenna]20\r\n"
    "[Pre-Amplifier]none\r\n"
    "[Receiver]SSB receiver\r\n"
    "[Observing Method]\r\n"
    "[Remarks]test station; Debian 12 PC\r\n"
    "[Soft FTP]ORVAKE " ORVAKE_VERSION
    "\r\n"
    "[E]\r\n";

// The whole month file, byte for byte: 31 day rows whatever the month's
// length, each cell four characters, then the 17 station keys. Local time
// is an hour ahead of UTC in the rows, so that only the UTC column can give
// these cells.
TEST(RmobText, MonthFileExactBytes) {
  struct Case {
    const char* name;
    std::string month;  // --month
    std::string rows;   // hourly CSV rows after the header
    std::map<std::string, std::string> observer;
    std::map<int, std::string> days;  // the rows with data; every other is "??? " only
    std::string station;
    std::string note;  // a remark on stderr, if any
  };
  // The literals are split after each \x escape because an escape swallows every hex digit that
  // follows: the 'a' of 'España' or the digits after the degree sign would become part of it.
  // Longitude 0.0015 is 5.4 seconds, written 0005. The emptied 'remarks' leaves only the computer
  // on the [Remarks] line, without the '; ' that joins the two in the default block.
  const std::string kAllKeys =
      "[Observer]TESTER\r\n"
      "[Country]Espa\xF1"
      "a\r\n"
      "[City]Pe\xF1"
      "alol\xE9n\r\n"
      "[Longitude]000\xB0"
      "0005 E\r\n"
      "[Latitude ]051\xB0"
      "2838 N\r\n"
      "[Longitude GMAP]0.0015\r\n"
      "[Latitude GMAP]51.4772\r\n"
      "[Frequencies]143.050 MHz, 49.99 MHz\r\n"
      "[Antenna]3-element Yagi\r\n"
      "[Azimut Antenna]180\r\n"
      "[Elevation Antenna]20\r\n"
      "[Pre-Amplifier]none\r\n"
      "[Receiver]SSB receiver\r\n"
      "[Observing Method]Overdense echoes above 10 dB\r\n"
      "[Remarks]Debian 12 PC\r\n"
      "[Soft FTP]ORVAKE " ORVAKE_VERSION
      "\r\n"
      "[E]me@example.org\r\n";
  // The first case puts rows on both sides of each month end: 77 belongs to October and 99 to
  // December by UTC, while 33 is still 30 November although its local date is December. Two rows
  // for 06 h add up, 42 + 8 = 50. In the second case 12000 is cut to 9999, but a true 9999 fits
  // and is not counted in the note, which therefore says 1 hour.
  const Case cases[] = {
      {"30 days, two files for the same hours",
       "2026-11",
       "2026-11-01 00:00:00,2026-10-31 23:00:00,77,3600\n"
       "2026-11-03 06:00:00,2026-11-03 05:00:00,7,3600\n"
       "2026-11-03 07:00:00,2026-11-03 06:00:00,42,3600\n"
       "2026-11-03 07:00:00,2026-11-03 06:00:00,8,3600\n"
       "2026-11-03 08:00:00,2026-11-03 07:00:00,302,3600\n"
       "2026-11-03 09:00:00,2026-11-03 08:00:00,1044,3600\n"
       // 09 h: 10 + 5 echoes in 1000 + 900 s, enough together; 10 h just
       // under half the hour; 11 h exactly half.
       "2026-11-03 10:00:00,2026-11-03 09:00:00,10,1000\n"
       "2026-11-03 10:00:00,2026-11-03 09:00:00,5,900\n"
       "2026-11-03 11:00:00,2026-11-03 10:00:00,9,1799.5\n"
       "2026-11-03 12:00:00,2026-11-03 11:00:00,0,1800\n"
       "2026-12-01 00:00:00,2026-11-30 23:00:00,33,3600\n"
       "2026-12-01 01:00:00,2026-12-01 00:00:00,99,3600\n",
       {},
       {{3, Unknown(5) + " 7  | 50 |302 |1044| 15 |??? | 0  |" + Unknown(12)},
        {30, Unknown(23) + " 33 |"}},
       kDefaultStation,
       ""},
      {"31 days, a clamped count and every key",
       "2026-12",
       "2026-12-01 01:00:00,2026-12-01 00:00:00,12000,3600\n"
       "2026-12-01 02:00:00,2026-12-01 01:00:00,9999,3600\n"
       "2026-12-31 23:30:00,2026-12-31 23:00:00,100,3600\n",
       {{"latitude", "51.4772"},
        {"longitude", "0.0015"},
        {"country", "España"},
        {"city", "Peñalolén"},
        {"frequencies", "143.050 MHz, 49.99 MHz"},
        {"method", "Overdense echoes above 10 dB"},
        {"email", "me@example.org"},
        {"remarks", ""}},
       {{1, "9999|9999|" + Unknown(22)}, {31, Unknown(23) + "100 |"}},
       kAllKeys,
       "1 hour has more than 9999 echoes; the month file shows 9999"},
      {"28 days",
       "2027-02",
       "2027-02-28 23:00:00,2027-02-28 23:00:00,5,3600\n"
       "2027-03-01 00:00:00,2027-03-01 00:00:00,4,3600\n",
       {},
       {{28, Unknown(23) + " 5  |"}},
       kDefaultStation,
       ""},
      {"29 days of a leap year",
       "2028-02",
       "2028-02-01 00:00:00,2028-02-01 00:00:00,0,3600\n"
       "2028-02-29 12:00:00,2028-02-29 12:00:00,17,3600\n",
       {},
       {{1, " 0  |" + Unknown(23)}, {29, Unknown(12) + " 17 |" + Unknown(11)}},
       kDefaultStation,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    WriteFile(tmp / "hourly-test.csv", std::string(test::kHeader) + c.rows);
    test::WriteObserver(tmp.Path(), c.observer);
    const ReportOutcome o = Rmob(tmp.Path(), {"--month", c.month});
    EXPECT_TRUE(o.problems.empty()) << o.problems.front();
    // Notes are compared as a whole list, so a case without a note also proves that none was
    // given.
    EXPECT_EQ(o.notes, c.note.empty() ? std::vector<std::string>{} : std::vector{c.note});

    static constexpr const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    // For '2026-11', substr(5) is '11', which picks kNames[10], 'nov'.
    const int month = std::stoi(c.month.substr(5));
    std::string expected = std::string(kNames[month - 1]) + kHours;
    for (int day = 1; day <= 31; ++day) {
      char label[8];
      // Two digits with a blank before and a bar after, ' 03|', which fits the buffer with its
      // terminator.
      std::snprintf(label, sizeof label, " %02d|", day);
      const auto it = c.days.find(day);
      expected += label + (it == c.days.end() ? Unknown(24) : it->second) + "\r\n";
    }
    expected += c.station;
    // The file name has the month before the year: '2026-11' gives TESTER_112026rmob.TXT.
    const std::string file = "TESTER_" + c.month.substr(5) + c.month.substr(0, 4) + "rmob.TXT";
    EXPECT_EQ(test::ReadFile(tmp / file), expected);
  }
}

// A text the Latin-1 file cannot hold stops the report before any file is
// written, and the message names the key.
TEST(RmobText, TextOutsideLatin1IsRefusedNamingTheKey) {
  // Each value has at least one character beyond U+00FF; the 'ó' in some of them would fit Latin-1
  // on its own. The computer has no line of its own in the file, being joined to the remarks, yet
  // the message must name the key the user wrote.
  const std::pair<const char*, const char*> cases[] = {{"observer", "SP_ŁÓDŹ"},
                                                       {"city", "Łódź"},
                                                       {"method", "count ≥ 10 dB"},
                                                       {"computer", "Raspberry π"},
                                                       {"email", "józef@łódź.pl"}};
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    TempDir tmp;
    WriteFile(tmp / "hourly-test.csv",
              std::string(test::kHeader) + "2026-12-01 00:00:00,2026-12-01 00:00:00,5,3600\n");
    test::WriteObserver(tmp.Path(), {{key, value}});
    // The output folder does not exist beforehand, so its absence afterwards shows that the
    // refusal came before even the folder was made.
    const ReportOutcome o = Rmob(tmp.Path(), {"--out", (tmp / "out").string()});
    ASSERT_EQ(o.problems.size(), 1u);
    EXPECT_NE(o.problems[0].find(std::string("the key '") + key + "'"), std::string::npos)
        << o.problems[0];
    EXPECT_NE(o.problems[0].find("Latin-1"), std::string::npos) << o.problems[0];
    EXPECT_TRUE(o.written.empty());
    EXPECT_FALSE(fs::exists(tmp / "out"));
  }
}

// The .dat file: one CR LF line per UTC hour with data, in time order, the
// count whole even where the month file clamps it.
TEST(RmobText, DatFileExactBytes) {
  // The rows are out of order on purpose, and the December row must stay out. The hour with 600 s
  // is below half an hour and gets no line, whereas a recorded hour with 0 echoes does.
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-test.csv", std::string(test::kHeader) +
                                         "2026-11-30 23:30:00,2026-11-30 23:00:00,33,3600\n"
                                         "2026-11-01 01:00:00,2026-11-01 00:00:00,0,3600\n"
                                         "2026-11-03 10:00:00,2026-11-03 09:00:00,12000,3600\n"
                                         "2026-11-03 11:00:00,2026-11-03 10:00:00,9,600\n"
                                         "2026-12-01 00:00:00,2026-12-01 00:00:00,5,3600\n");
  const ReportOutcome o = Rmob(tmp.Path(), {"--month", "2026-11"});
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();
  // Each line is the date with the hour, the hour again, then the count: 9 h on the 3rd gives
  // 2026110309,09,12000.
  EXPECT_EQ(test::ReadFile(tmp / "RMOB-202611.dat"),
            "2026110100,00,0\r\n"
            "2026110309,09,12000\r\n"
            "2026113023,23,33\r\n");
}

TEST(RmobText, DegreesMinutesSecondsOfPositiveAndNegativeValues) {
  struct Case {
    double degrees;
    // The letters for the two signs are passed in, so one function serves both latitude and
    // longitude.
    char positive, negative;
    const char* text;
  };
  // Three digits of degrees, then two each of minutes and seconds. For -70.6693, 0.6693 x 60 =
  // 40.158 minutes and 0.158 x 60 = 9.48 seconds, hence 4009. Rounding must carry through minutes
  // into degrees, as 179.9999999 shows, and the hemisphere is chosen by what remains after
  // rounding.
  const Case cases[] = {
      {51.4772, 'N', 'S',
       "051\xB0"
       "2838 N"},
      {-51.4772, 'N', 'S',
       "051\xB0"
       "2838 S"},
      {-70.6693, 'E', 'W',
       "070\xB0"
       "4009 W"},
      {179.9999999, 'E', 'W',
       "180\xB0"
       "0000 E"},
      {-180.0, 'E', 'W',
       "180\xB0"
       "0000 W"},
      {10.99999, 'N', 'S',
       "011\xB0"
       "0000 N"},  // 59.96 s round up into the next degree
      {0.0, 'N', 'S',
       "000\xB0"
       "0000 N"},
      {-0.0000001, 'E', 'W',
       "000\xB0"
       "0000 E"},  // nothing left of it: no hemisphere flip
      {-0.5, 'E', 'W',
       "000\xB0"
       "3000 W"},
      {5.1214, 'E', 'W',
       "005\xB0"
       "0717 E"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDms(c.degrees, c.positive, c.negative), c.text) << c.degrees;

  // At most six decimals, rounded, with trailing zeros and a bare point dropped. A value that
  // rounds to nothing loses its minus sign too.
  EXPECT_EQ(FormatDecimalDegrees(-33.8688), "-33.8688");
  EXPECT_EQ(FormatDecimalDegrees(5.0), "5");
  EXPECT_EQ(FormatDecimalDegrees(-0.0000001), "0");
  EXPECT_EQ(FormatDecimalDegrees(-179.1234567), "-179.123457");
}

// A parser that knows nothing of the writer: split on '|', strip blanks.
std::map<std::pair<int, int>, std::string> ReadTable(const std::string& text) {
  std::map<std::pair<int, int>, std::string> cells;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the hour line
  // The table ends at the first station key, the first line that begins with '['.
  while (std::getline(in, line) && !line.starts_with("[")) {
    // getline removes only the LF, so the CR would otherwise be left as one more field after the
    // last bar.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::vector<std::string> parts;
    std::istringstream fields(line);
    // The bar that closes the line yields no empty last field, so a good row splits into 25 parts:
    // the day and 24 hours.
    for (std::string f; std::getline(fields, f, '|');) {
      const auto b = f.find_first_not_of(' ');
      const auto e = f.find_last_not_of(' ');
      // A field of blanks only has no first character to find; substr from npos would throw.
      parts.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
    // Not an ASSERT, which cannot be used in a function that returns a value. The loop below is
    // therefore bounded by the parts actually found.
    EXPECT_EQ(parts.size(), 25u) << line;
    const int day = std::stoi(parts[0]);
    for (int hour = 0; hour < 24 && hour + 1 < int(parts.size()); ++hour)
      cells[{day, hour}] = parts[hour + 1];
  }
  return cells;
}

TEST(RmobText, ReadBackEqualsTheSumsOfTheFiles) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  // A fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Sums kept by the test per (day, hour) of November 2026.
  std::map<std::pair<int, int>, std::pair<long, double>> sums;
  for (int file = 0; file < 3; ++file) {
    std::string csv = test::kHeader;
    for (int day = 1; day <= 30; ++day) {
      for (int hour = 0; hour < 24; ++hour) {
        // Leaves out about a third of the hours in each file separately, so an hour may be in all
        // three files, in some or in none.
        if (random() % 3 == 0)
          continue;
        // The largest possible sum is 1999 + 59 + 59 = 2117, so no cell reaches the limit of 9999
        // and the counts can be compared directly.
        const long echoes = random() % (file == 0 ? 2000 : 60);
        // Up to 3600 s in steps of a half for the first file, up to 1800 s in steps of a quarter
        // for the others. Such values are exact in binary and fit the six digits of %g, so the
        // test's sums and the report's agree even right at 1800 s.
        const double seconds = (random() % 7201) / 2.0 * (file == 0 ? 1.0 : 0.5);
        char row[128];
        // The UTC column uses the form with 'T' and 'Z' here. The local column is the same in
        // every row, so the cells can be right only if it is ignored.
        std::snprintf(row, sizeof row, "2026-11-01 00:00:00,2026-11-%02dT%02d:00:00Z,%ld,%g\n", day,
                      hour, echoes, seconds);
        csv += row;
        sums[{day, hour}].first += echoes;
        sums[{day, hour}].second += seconds;
      }
    }
    WriteFile(tmp / ("hourly-part" + std::to_string(file) + ".csv"), csv);
  }
  const ReportOutcome o = Rmob(tmp.Path(), {"--month", "2026-11"});
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();

  const auto cells = ReadTable(test::ReadFile(tmp / "TESTER_112026rmob.TXT"));
  // Every day and hour must be present, including the 31st, which November lacks; the loop below
  // can then check each cell.
  ASSERT_EQ(cells.size(), 31u * 24u);
  int withData = 0;
  for (const auto& [key, text] : cells) {
    const auto it = sums.find(key);
    // Half an hour is judged on the seconds of all files together, so two short recordings can
    // make an hour known.
    if (key.first == 31 || it == sums.end() || it->second.second < 1800.0) {
      EXPECT_EQ(text, "???") << key.first << " " << key.second;
    } else {
      // The plain sum of the echoes, not scaled to a full hour.
      EXPECT_EQ(text, std::to_string(it->second.first)) << key.first << " " << key.second;
      ++withData;
    }
  }
  // Guards against an empty success: were nearly all of the 720 hours unknown, the comparisons
  // above would prove little.
  EXPECT_GT(withData, 200);
}

}  // namespace
}  // namespace orvake::report
