// The real station killed (SIGKILL, as a power cut ends it) and started
// again: the hour it was counting is not lost, and the restart says so in
// one line; a clean stop leaves nothing to say. And a station whose disk is
// full: its rows wait and are all written once there is room.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SmallDisk.h"
#include "support/StationE2e.h"

namespace orvake::e2e {
namespace {

class StationNoLoss : public StationProgramTest {
 protected:
  // One second of the tone, then two of silence, at the real rate: an echo
  // every three seconds. The loop ends when the station is gone (its
  // writes fail), so a killed station leaves no command running.
  QString Bursts() {
    const QString tone = runtime_.path() + QStringLiteral("/tone.raw");
    WriteTone(tone, 1);
    return QStringLiteral(
               "pipe:while cat '%1' && sleep 1 && head -c 16384 /dev/zero && "
               "sleep 2; do :; done")
        .arg(tone);
  }

  // Starts the station in the test's folder, or in `dir` when given.
  void StartStation(const QString& startTime, quint16 port, const QString& dir = {}) {
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("--input"),
                     Bursts(),
                     QStringLiteral("--input-format"),
                     QStringLiteral("u8:8192"),
                     QStringLiteral("--http"),
                     QStringLiteral("127.0.0.1:%1").arg(port)};
    if (!dir.isEmpty()) {
      args += {QStringLiteral("--dir"), dir};
    }
    StartProgram(startTime, QString(), args);
  }

  // The data rows of a log in the test's folder, or in `dir` when given.
  std::vector<std::string> Rows(const QString& name, const QString& dir = {}) const {
    std::vector<std::string> rows;
    const std::string text = ReadFile(dir.isEmpty() ? Station(name) : dir + u'/' + name);
    std::size_t from = text.find('\n');
    while (from != std::string::npos && from + 1 < text.size()) {
      const std::size_t end = text.find('\n', from + 1);
      rows.push_back(text.substr(from + 1, end - from - 1));
      from = end;
    }
    return rows;
  }

  std::vector<std::string> HourlyRows() const { return Rows(QStringLiteral("hourly-2027-01.csv")); }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }
};

// Killed at 10:01:10 or later, the tally of the hour 10:00 as of 10:01:00
// comes back at the restart (10:03) as the hour's row of the killed run, with
// the one line that says so; the restart counts its own row. A clean stop
// after it leaves no line for the next start.
TEST_F(StationNoLoss, AKilledStationsHourIsKeptAndACleanStopSaysNothing) {
  WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1000\r\n800\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\nTest station\r\n");
  const quint16 port = FreePort();

  // The killed run: from 10:00:40, past 10:01:00, when the tally is kept.
  StartStation(QStringLiteral("2027-01-05 10:00:40"), port);
  ASSERT_TRUE(WaitFor([&] { return Metric(port, "orvake_seconds_recorded_total") >= 32; }, 60000))
      << Stderr();
  const double recordedAtKill = Metric(port, "orvake_seconds_recorded_total");
  const double echoesAtKill = Metric(port, "orvake_echoes_total");
  program_.kill();  // SIGKILL
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitStatus(), QProcess::CrashExit);
  Stderr();
  EXPECT_EQ(Count(stderr_, "did not end cleanly"), 0) << stderr_;
  EXPECT_TRUE(HourlyRows().empty());
  ASSERT_GE(echoesAtKill, 3) << stderr_;

  // The restart, in the same hour.
  stderr_.clear();
  const quint16 port2 = FreePort();
  StartStation(QStringLiteral("2027-01-05 10:03:00"), port2);
  ASSERT_TRUE(WaitFor([&] { return Metric(port2, "orvake_seconds_recorded_total") >= 3; }, 30000))
      << Stderr();
  Terminate();
  static const QRegularExpression line(
      QStringLiteral(
          "^orvake: the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with "
          "([0-9.]+) s recorded and ([0-9]+) echoe?s?$"),
      QRegularExpression::MultilineOption);
  const auto said = line.match(QString::fromStdString(stderr_));
  ASSERT_TRUE(said.hasMatch()) << stderr_;
  EXPECT_EQ(Count(stderr_, "did not end cleanly"), 1) << stderr_;
  const double keptSeconds = said.captured(1).toDouble();
  const int keptEchoes = said.captured(2).toInt();
  // Kept at 10:01:00, 20 s in: no more than the station had at the kill and
  // no more than a minute's worth less; some of it in any case.
  EXPECT_GE(keptSeconds, 5) << stderr_;
  EXPECT_LE(keptSeconds, recordedAtKill + 0.5);
  EXPECT_GE(keptSeconds, recordedAtKill - 60.5);
  EXPECT_GE(keptEchoes, 1);
  EXPECT_LE(keptEchoes, echoesAtKill);

  // The hourly log: the killed run's row as the line told it, then the
  // restart's own.
  const std::vector<std::string> rows = HourlyRows();
  ASSERT_EQ(rows.size(), 2u) << ReadFile(Station(QStringLiteral("hourly-2027-01.csv")));
  EXPECT_EQ(rows[0], "2027-01-05 10:00:00,2027-01-05 10:00:00," + std::to_string(keptEchoes) + "," +
                         said.captured(1).toStdString() + ",,,,,partial");
  EXPECT_TRUE(rows[1].starts_with("2027-01-05 10:00:00,2027-01-05 10:00:00,")) << rows[1];
  EXPECT_FALSE(QFile::exists(Station(QStringLiteral("hour-in-progress.txt"))));

  // After the clean stop, a start and a stop say nothing of it.
  stderr_.clear();
  const quint16 port3 = FreePort();
  StartStation(QStringLiteral("2027-01-05 10:05:00"), port3);
  ASSERT_TRUE(WaitFor([&] { return Metric(port3, "orvake_seconds_recorded_total") >= 2; }, 30000))
      << Stderr();
  Terminate();
  EXPECT_EQ(Count(stderr_, "did not end cleanly"), 0) << stderr_;
  EXPECT_EQ(HourlyRows().size(), 3u);
  EXPECT_EQ(HourlyRows()[0], rows[0]);
}

// A station folder on a disk that is full from the start, through the end
// of the hour 10:00: the echo rows and the hour's row wait (the metric counts
// them, a line tells of each log), and once there is room they are all
// written, every echo the hours counted with its row, and a line says so.
TEST_F(StationNoLoss, RowsThatWaitForAFullDiskAreAllWrittenOnceThereIsRoom) {
  test::SmallDisk disk(1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Why();
  }
  const QString dir = QString::fromStdString(disk.Dir().string());
  WriteFile(dir + QStringLiteral("/Create.txt"), "20\r\n1000\r\n800\r\n");
  WriteFile(dir + QStringLiteral("/Header.txt"), "E2E\r\nTest station\r\n");
  const std::filesystem::path filler = disk.Dir() / "filler";
  test::WriteBytes(filler, 2 * 1024 * 1024);  // more than the disk holds
  const quint16 port = FreePort();
  StartStation(QStringLiteral("2027-01-05 10:59:45"), port, dir);
  // Past 11:00, with echoes and the hour's row waiting.
  ASSERT_TRUE(WaitFor(
      [&] {
        return Metric(port, "orvake_seconds_recorded_total") >= 20 &&
               Metric(port, "orvake_log_rows_pending") >= 4;
      },
      60000))
      << Stderr();
  EXPECT_EQ(Count(Stderr(), "; its rows wait and are written as soon as the folder takes them"), 2)
      << stderr_;
  std::filesystem::remove(filler);
  ASSERT_TRUE(WaitFor([&] { return Metric(port, "orvake_log_rows_pending") == 0; }, 20000))
      << Stderr();
  ASSERT_TRUE(WaitFor([&] { return Count(Stderr(), " that waited ") == 2; }, 5000)) << stderr_;
  Terminate();
  EXPECT_NE(stderr_.find("hourly-2027-01.csv: the 1 row that waited is written"), std::string::npos)
      << stderr_;

  const std::vector<std::string> hours = Rows(QStringLiteral("hourly-2027-01.csv"), dir);
  ASSERT_EQ(hours.size(), 2u) << stderr_;
  EXPECT_TRUE(hours[0].starts_with("2027-01-05 10:00:00,2027-01-05 10:00:00,")) << hours[0];
  EXPECT_TRUE(hours[1].starts_with("2027-01-05 11:00:00,2027-01-05 11:00:00,")) << hours[1];
  int counted = 0;
  for (const std::string& row : hours) {
    counted += std::stoi(row.substr(40, row.find(',', 40) - 40));
  }
  const std::vector<std::string> echoes = Rows(QStringLiteral("echoes-2027-01.csv"), dir);
  EXPECT_GE(counted, 3);
  EXPECT_EQ(static_cast<int>(echoes.size()), counted) << stderr_;
  // In the order the echoes began.
  EXPECT_TRUE(std::is_sorted(echoes.begin(), echoes.end()));
}

}  // namespace
}  // namespace orvake::e2e
