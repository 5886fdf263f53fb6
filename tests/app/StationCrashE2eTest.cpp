// The real station killed (SIGKILL, as a power cut ends it) and started
// again: the hour it was counting is not lost, and the restart says so in
// one line; a clean stop leaves nothing to say.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <string>
#include <vector>

#include "support/StationE2e.h"

namespace orvake::e2e {
namespace {

class StationCrash : public StationProgramTest {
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

  void StartStation(const QString& startTime, quint16 port) {
    StartProgram(startTime, QString(),
                 {QStringLiteral("--headless"), QStringLiteral("--input"), Bursts(),
                  QStringLiteral("--input-format"), QStringLiteral("u8:8192"),
                  QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)});
  }

  // The data rows of the hourly log.
  std::vector<std::string> HourlyRows() const {
    std::vector<std::string> rows;
    const std::string text = ReadFile(Station(QStringLiteral("hourly-2027-01.csv")));
    std::size_t from = text.find('\n');
    while (from != std::string::npos && from + 1 < text.size()) {
      const std::size_t end = text.find('\n', from + 1);
      rows.push_back(text.substr(from + 1, end - from - 1));
      from = end;
    }
    return rows;
  }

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
TEST_F(StationCrash, AKilledStationsHourIsKeptAndACleanStopSaysNothing) {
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
                         said.captured(1).toStdString());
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

}  // namespace
}  // namespace orvake::e2e
