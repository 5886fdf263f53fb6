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
#include "report/RmobText.h"

namespace orvake::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

const std::string kHours =
    "| 00h| 01h| 02h| 03h| 04h| 05h| 06h| 07h| 08h| 09h| 10h| 11h| 12h| 13h| 14h| 15h| 16h| "
    "17h| 18h| 19h| 20h| 21h| 22h| 23h|\r\n";

std::string Unknown(int count) {
  std::string cells;
  for (int i = 0; i < count; ++i)
    cells += " ???|";
  return cells;
}

// A day without any data.
std::string EmptyDay(int day) {
  char label[8];
  std::snprintf(label, sizeof label, " %02d|", day);
  return label + Unknown(24) + "\r\n";
}

std::string Days(int first, int last) {
  std::string lines;
  for (int day = first; day <= last; ++day)
    lines += EmptyDay(day);
  return lines;
}

ReportOutcome Rmob(const fs::path& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"rmob", "--dir", dir.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunReport(ParseCommandLine(args));
}

// Local time an hour ahead of UTC, so that only the UTC column can give the
// lines below. Two files, partly for the same hours.
void WriteTwoRuns(const TempDir& tmp) {
  WriteFile(tmp / "hourly-2026-11.csv", std::string(test::kHeader) +
                                            "2026-11-03 06:00:00,2026-11-03 05:00:00,7,3600\n"
                                            "2026-11-03 07:00:00,2026-11-03 06:00:00,42,3600\n"
                                            "2026-11-03 08:00:00,2026-11-03 07:00:00,123,3600\n"
                                            "2026-11-03 09:00:00,2026-11-03 08:00:00,1234,3600\n"
                                            "2026-11-03 10:00:00,2026-11-03 09:00:00,10,1000\n"
                                            "2026-11-03 11:00:00,2026-11-03 10:00:00,9,1799.5\n"
                                            "2026-11-03 12:00:00,2026-11-03 11:00:00,0,1800\n"
                                            "2026-12-01 00:00:00,2026-11-30 23:00:00,3,3600\n"
                                            "2026-12-01 01:00:00,2026-12-01 00:00:00,99,3600\n");
  WriteFile(tmp / "run.csv", std::string(test::kHeader) +
                                 "2026-11-01 00:00:00,2026-10-31 23:00:00,77,3600\n"
                                 "2026-11-03 07:00:00,2026-11-03 06:00:00,8,3600\n"
                                 "2026-11-03 10:00:00,2026-11-03 09:00:00,5,900\n"
                                 "2027-01-01 00:00:00,2026-12-31 23:00:00,5,3600\n");
}

TEST(RmobText, ThirtyDayMonthExactBytes) {
  TempDir tmp;
  WriteTwoRuns(tmp);
  test::WriteObserver(tmp.Path());
  const ReportOutcome o = Rmob(tmp.Path(), {"--month", "2026-11", (tmp / "run.csv").string()});
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();

  const std::string expected = "nov" + kHours + Days(1, 2) +
                               // 05 h alone; 06 h 42 + 8; 09 h 10 + 5 echoes in 1000 + 900 s,
                               // enough together; 10 h just under half the hour; 11 h exactly half.
                               " 03| ???| ???| ???| ???| ???| 7  | 50 | 123| 1234| 15 | ???| 0  |" +
                               Unknown(12) + "\r\n" + Days(4, 29) + " 30|" + Unknown(23) +
                               " 3  |\r\n" +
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
                               "[Observing Method]ORVAKE " ORVAKE_VERSION
                               "\r\n"
                               "[Computer Type]Debian 12 PC\r\n"
                               "[Remarks]test station\r\n";
  EXPECT_EQ(test::ReadFile(tmp / "TESTER_112026rmob.TXT"), expected);
}

TEST(RmobText, ThirtyOneDayMonthNorthEastAndLatin1Texts) {
  TempDir tmp;
  WriteTwoRuns(tmp);
  test::WriteObserver(tmp.Path(), {{"latitude", "51.4772"},
                                   {"longitude", "0.0015"},
                                   {"city", "Peñalolén"},
                                   {"frequencies", "143.050 MHz, 49.99 MHz"},
                                   {"remarks", ""}});
  // December is the month of the latest row.
  const ReportOutcome o = Rmob(tmp.Path(), {(tmp / "run.csv").string()});
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();

  const std::string expected = "dec" + kHours + " 01| 99 |" + Unknown(23) + "\r\n" + Days(2, 30) +
                               " 31|" + Unknown(23) + " 5  |\r\n" +
                               "[Observer]TESTER\r\n"
                               "[Country]Chile\r\n"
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
                               "[Observing Method]ORVAKE " ORVAKE_VERSION
                               "\r\n"
                               "[Computer Type]Debian 12 PC\r\n"
                               "[Remarks]\r\n";
  EXPECT_EQ(test::ReadFile(tmp / "TESTER_122026rmob.TXT"), expected);
}

TEST(RmobText, FebruaryOfALeapYear) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-2028.csv", std::string(test::kHeader) +
                                         "2028-02-01 00:00:00,2028-02-01 00:00:00,0,3600\n"
                                         "2028-02-29 12:00:00,2028-02-29 12:00:00,17,3600\n"
                                         "2028-03-01 00:00:00,2028-03-01 00:00:00,4,3600\n");
  const ReportOutcome o = Rmob(tmp.Path(), {"--month", "2028-02"});
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();
  const std::string text = test::ReadFile(tmp / "TESTER_022028rmob.TXT");
  const std::string table = "feb" + kHours + " 01| 0  |" + Unknown(23) + "\r\n" + Days(2, 28) +
                            " 29|" + Unknown(12) + " 17 |" + Unknown(11) + "\r\n";
  EXPECT_EQ(text.substr(0, table.size()), table);
  EXPECT_TRUE(text.substr(table.size()).starts_with("[Observer]TESTER\r\n"));

  // Without --month: March, the month of the latest row.
  const ReportOutcome march = Rmob(tmp.Path());
  EXPECT_TRUE(march.problems.empty()) << march.problems.front();
  const std::string m = test::ReadFile(tmp / "TESTER_032028rmob.TXT");
  EXPECT_TRUE(m.starts_with("mar" + kHours + " 01| 4  |" + Unknown(23) + "\r\n")) << m;
  EXPECT_NE(m.find(EmptyDay(31) + "[Observer]"), std::string::npos);
}

TEST(RmobText, EveryLineEndsWithCrLf) {
  TempDir tmp;
  WriteTwoRuns(tmp);
  test::WriteObserver(tmp.Path());
  Rmob(tmp.Path(), {"--month", "2026-11"});
  const std::string text = test::ReadFile(tmp / "TESTER_112026rmob.TXT");
  ASSERT_TRUE(text.ends_with("\r\n"));
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
      EXPECT_EQ(text[i - 1], '\r') << "line " << lines;
    } else if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << "a lone CR in line " << lines + 1;
    }
  }
  EXPECT_EQ(lines, 1u + 30u + 16u);
}

TEST(RmobText, DegreesMinutesSecondsOfPositiveAndNegativeValues) {
  struct Case {
    double degrees;
    char positive, negative;
    const char* text;
  };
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
  while (std::getline(in, line) && !line.starts_with("[")) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::vector<std::string> parts;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '|');) {
      const auto b = f.find_first_not_of(' ');
      const auto e = f.find_last_not_of(' ');
      parts.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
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
  std::mt19937 random(7);
  // Sums kept by the test per (day, hour) of November 2026.
  std::map<std::pair<int, int>, std::pair<long, double>> sums;
  for (int file = 0; file < 3; ++file) {
    std::string csv = test::kHeader;
    for (int day = 1; day <= 30; ++day) {
      for (int hour = 0; hour < 24; ++hour) {
        if (random() % 3 == 0)
          continue;
        const long echoes = random() % (file == 0 ? 2000 : 60);
        const double seconds = (random() % 7201) / 2.0 * (file == 0 ? 1.0 : 0.5);
        char row[128];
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
  ASSERT_EQ(cells.size(), 30u * 24u);
  int withData = 0;
  for (const auto& [key, text] : cells) {
    const auto it = sums.find(key);
    if (it == sums.end() || it->second.second < 1800.0) {
      EXPECT_EQ(text, "???") << key.first << " " << key.second;
    } else {
      EXPECT_EQ(text, std::to_string(it->second.first)) << key.first << " " << key.second;
      ++withData;
    }
  }
  EXPECT_GT(withData, 200);
}

}  // namespace
}  // namespace orvake::report
