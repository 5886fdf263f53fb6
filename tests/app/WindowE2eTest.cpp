// The real orvake program: a real PulseAudio server started by each test, a
// tone played into it, the wall clock moved by libfaketime to just before a
// minute ending in 0, the window on the offscreen platform.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/StationE2e.h"

namespace {

constexpr const char* kProgram = ORVAKE_BINARY;

using orvake::e2e::FreePort;
using orvake::e2e::Metric;
using orvake::e2e::PulseServer;
using orvake::e2e::ReadFile;
using orvake::e2e::StatusJson;
using orvake::e2e::WaitFor;
using orvake::e2e::WriteFile;
using orvake::e2e::WriteTone;
using orvake::e2e::XServer;

// Deadlines of the waits: far beyond what a busy machine needs, so that only
// a program that never gets there fails.
constexpr int kDeadlineMs = 30000;

class WindowE2e : public orvake::e2e::StationProgramTest {
 protected:
  void PlayTone(const QString& pulseServer) { StationProgramTest::PlayTone(pulseServer, 30); }
};

constexpr const char* kHeader =
    "E2E\r\nTest station\r\nReceiver\r\nAntenna\r\nTransmitter\r\nRemarks\r\n";

TEST_F(WindowE2e, RecordsAToneSavesTheChartAtTheMinuteAndWritesSettingsOnSigterm) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Create.txt")), "20 x\r\n1000\r\n800");
  WriteFile(Station(QStringLiteral("Header.txt")), kHeader);

  PlayTone(pulse.Socket());
  StartProgram(QStringLiteral("2026-12-16 12:19:54"), pulse.Socket());

  // The chart started at 12:19 is saved under its name at 12:20:00.
  const QString chart = Station(QStringLiteral("E2E2612161219.png"));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(chart); }, kDeadlineMs))
      << program_.readAllStandardError().toStdString();
  QImage image(chart);
  ASSERT_FALSE(image.isNull()) << "a chart appears under its name only when it is whole";
  ASSERT_EQ(image.size(), QSize(629, 400));

  // 1000 Hz is bin 500, PeakSpectrum index 220, row 180. The tone's power is
  // far above the top colour step (rose), so every recorded second shows rose
  // there, while 800 Hz (row 280) holds only quantization noise.
  const QRgb rose = qRgb(255, 0, 128);
  int toneColumns = 0;
  for (int x = 20; x < 40; ++x) {
    if (image.pixel(x, 180) == rose) {
      ++toneColumns;
      EXPECT_NE(image.pixel(x, 280), rose) << x;
    }
  }
  EXPECT_GE(toneColumns, 2);
  EXPECT_EQ(image.pixel(17, 380), qRgb(255, 255, 0));  // the scale is there too

  Terminate();
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "20\r\n1000\r\n800\r\n");
}

TEST_F(WindowE2e, WithoutASoundServerTheWindowRunsAndShutsDownCleanly) {
  WriteFile(Station(QStringLiteral("Create.txt")), "30\r\n1100\r\n700\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")), kHeader);
  StartProgram(QStringLiteral("2026-12-16 12:19:57"),
               QStringLiteral("unix:") + runtime_.path() + QStringLiteral("/no-server"));

  // The program is up and trying its input.
  ASSERT_TRUE(WaitFor(
      [&] {
        return Stderr().find("orvake: no sound input device could be opened") != std::string::npos;
      },
      kDeadlineMs))
      << Stderr();
  // Past 12:20:00 with no block, no ten-minute save happens. Proving that
  // nothing happens takes time: the program's clock (started at 12:19:57)
  // is let run to 12:20:03.
  QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 6000 - sinceStart_.elapsed())));
  EXPECT_EQ(program_.state(), QProcess::Running);
  EXPECT_TRUE(QDir(station_.path()).entryList({QStringLiteral("*.png")}).isEmpty());

  std::filesystem::remove(Station(QStringLiteral("Create.txt")).toStdString());
  Terminate();
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "30\r\n1100\r\n700\r\n");
}

TEST_F(WindowE2e, SigtermDuringTheStartUpErrorBoxStillSavesTheSettings) {
  // No Header.txt: start-up stops with an error box before the window is
  // shown, and nobody is there to press OK. The box is a real X window.
  XServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  display_ = x.Display();
  WriteFile(Station(QStringLiteral("Create.txt")), "40\r\n1200\r\n600");
  StartProgram(QStringLiteral("2026-12-16 12:19:57"),
               QStringLiteral("unix:") + runtime_.path() + QStringLiteral("/no-server"));
  ASSERT_TRUE(WaitFor([&] { return x.DialogsShown() == 1; }, kDeadlineMs, XServer::kDialogPollMs))
      << Stderr();
  Terminate();
  EXPECT_EQ(x.DialogsShown(), 0);
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "40\r\n1200\r\n600\r\n");
}

TEST_F(WindowE2e, AFailedSaveShowsABoxWhileBlocksGoOn) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Create.txt")), "15\r\n1000\r\n800\r\n");
  // The prefix names a folder that does not exist: the save at 12:20 fails.
  WriteFile(Station(QStringLiteral("Header.txt")), "missing/E2E\r\n\r\n\r\n\r\n\r\n\r\n");
  XServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  display_ = x.Display();
  const quint16 port = FreePort();
  StartProgram(QStringLiteral("2026-12-16 12:19:57"), pulse.Socket(),
               {QStringLiteral("--http"), QStringLiteral(":") + QString::number(port)});

  // The failure opens one box; the chart is kept in memory and retried by
  // every block while the next chart goes on, the box still open.
  // The page counts the failure once a block handled under the box has
  // published the state.
  ASSERT_TRUE(WaitFor(
      [&] { return x.DialogsShown() == 1 && Metric(port, "orvake_chart_saves_failed_total") >= 1; },
      kDeadlineMs, XServer::kDialogPollMs))
      << Stderr();
  EXPECT_EQ(Metric(port, "orvake_charts_pending"), 1);
  const double recorded = Metric(port, "orvake_seconds_recorded_total");
  ASSERT_TRUE(WaitFor([&] { return Metric(port, "orvake_seconds_recorded_total") >= recorded + 2; },
                      kDeadlineMs));
  EXPECT_EQ(StatusJson(port)["chart"].toString(), QStringLiteral("missing/E2E2612161220.png"));
  EXPECT_EQ(x.DialogsShown(), 1) << "one box, however many blocks retried the save";
  EXPECT_EQ(program_.state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(Station(QStringLiteral("missing"))));

  // The signal dismisses the box and closes the window; the chart in
  // progress cannot be saved into the missing folder either, so the status
  // says so.
  Terminate(1);
  EXPECT_NE(stderr_.find("orvake: "), std::string::npos) << stderr_;
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "15\r\n1000\r\n800\r\n");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::istringstream in(row);
  for (std::string f; std::getline(in, f, ',');) {
    fields.push_back(f);
  }
  return fields;
}

// No display and no QT_QPA_PLATFORM, started outside the station folder:
// records the tone, saves the chart at 13:00, writes the hourly row of the
// hour that ended, and on SIGTERM saves the settings, the chart in progress,
// the partial hour and the echo still running.
TEST_F(WindowE2e, HeadlessRecordsSavesAndLogsWithoutADisplay) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Create.txt")), "20 x\r\n1000\r\n800");
  WriteFile(Station(QStringLiteral("Header.txt")), kHeader);

  PlayTone(pulse.Socket());
  const quint16 port = FreePort();
  StartProgram(QStringLiteral("2026-12-16 12:59:54"), pulse.Socket(),
               {QStringLiteral("--headless"), QStringLiteral("--dir"), station_.path(),
                QStringLiteral("--http"), QStringLiteral(":") + QString::number(port)});

  const QString chart = Station(QStringLiteral("E2E2612161259.png"));
  const QString hourly = Station(QStringLiteral("hourly-2026-12.csv"));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(chart) && QFile::exists(hourly); }, kDeadlineMs))
      << Stderr();
  // Two seconds of the new hour recorded (its row below needs them), as the
  // program's page tells: one reading of the hour's figures.
  ASSERT_TRUE(WaitFor(
      [&] {
        const QJsonObject s = StatusJson(port);
        return s["hour_elapsed_s"].toInt(3600) < 600 && s["hour_recorded_s"].toInt() >= 2;
      },
      kDeadlineMs))
      << Stderr();
  EXPECT_EQ(Lines(ReadFile(hourly)).size(), 2u) << "the hour 12:00 ended: " << ReadFile(hourly);

  Terminate(0);
  EXPECT_EQ(stderr_, "orvake: web page at http://127.0.0.1:" + std::to_string(port) + "/\n");
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "20\r\n1000\r\n800\r\n");

  // The ten-minute chart and the chart in progress, both decodable, with the
  // tone in rose at row 180.
  const QRgb rose = qRgb(255, 0, 128);
  for (const QString& name :
       {QStringLiteral("E2E2612161259.png"), QStringLiteral("E2E2612161300.png")}) {
    QImage image(Station(name));
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    ASSERT_EQ(image.size(), QSize(629, 400));
    EXPECT_EQ(image.pixel(20, 180), rose) << name.toStdString();
  }

  const auto hours = Lines(ReadFile(hourly));
  ASSERT_EQ(hours.size(), 3u) << ReadFile(hourly);
  EXPECT_EQ(hours[0],
            "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,"
            "margin_db,interference_s,quality");
  const auto first = Fields(hours[1]);
  ASSERT_EQ(first.size(), 9u) << hours[1];
  EXPECT_EQ(first[0], "2026-12-16 12:00:00");
  EXPECT_EQ(first[1], "2026-12-16 12:00:00");
  EXPECT_EQ(first[2], "1");  // the tone is one echo, counted in its first second
  EXPECT_GE(std::stod(first[3]), 2.0);
  EXPECT_LE(std::stod(first[3]), 6.0);
  const auto second = Fields(hours[2]);
  ASSERT_EQ(second.size(), 9u) << hours[2];
  EXPECT_EQ(second[1], "2026-12-16 13:00:00");
  EXPECT_EQ(second[2], "0");
  EXPECT_GE(std::stod(second[3]), 1.5);

  const QString echoFile = Station(QStringLiteral("echoes-2026-12.csv"));
  const auto echoes = Lines(ReadFile(echoFile));
  ASSERT_EQ(echoes.size(), 2u) << ReadFile(echoFile);
  EXPECT_EQ(echoes[0], "start,duration_s,peak_db,peak_hz,start_utc,class,confidence");
  const auto echo = Fields(echoes[1]);
  ASSERT_EQ(echo.size(), 7u) << echoes[1];
  EXPECT_TRUE(echo[0].starts_with("2026-12-16 12:59:5")) << echoes[1];
  EXPECT_GE(std::stoi(echo[1]), 4) << "still running at shut-down: " << echoes[1];
  EXPECT_EQ(echo[3], "1000");
  EXPECT_EQ(echo[4], echo[0]);  // TZ=UTC
}

// A first start without Create.txt: nobody can press Start headless, so the
// station says so once, records with the default settings and writes them to
// Create.txt at shut-down, where the window would leave them after its box.
TEST_F(WindowE2e, HeadlessWithoutSettingsRecordsWithTheDefaultsAndWritesThem) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Header.txt")), kHeader);
  PlayTone(pulse.Socket());
  const quint16 port = FreePort();
  StartProgram(QStringLiteral("2026-12-16 12:19:57"), pulse.Socket(),
               {QStringLiteral("--headless"), QStringLiteral("--http"),
                QStringLiteral(":") + QString::number(port)});
  ASSERT_TRUE(
      WaitFor([&] { return Metric(port, "orvake_seconds_recorded_total") >= 1; }, kDeadlineMs))
      << Stderr();
  Terminate(0);

  const std::vector<std::string> lines = Lines(stderr_);
  ASSERT_EQ(lines.size(), 2u) << stderr_;
  EXPECT_EQ(lines[0], "orvake: web page at http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_TRUE(lines[1].starts_with(
      "orvake: Create.txt: File not found; recording with the default settings"))
      << stderr_;
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "15\r\n1000\r\n800\r\n");
  EXPECT_TRUE(QFile::exists(Station(QStringLiteral("E2E2612161219.png"))));
}

// Create.txt is read-only (mode 0444, refused even for root): after SIGTERM the
// failing settings save is one line on standard error and the status is 1,
// within 5 s and without a box, headless and in the window alike.
TEST_F(WindowE2e, AFailingSettingsSaveAfterSigtermIsOneLineAndStatusOne) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  PlayTone(pulse.Socket());
  WriteFile(Station(QStringLiteral("Header.txt")), kHeader);
  const QString settings = Station(QStringLiteral("Create.txt"));
  for (const bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "window");
    QFile::remove(settings);
    WriteFile(settings, "20\r\n1000\r\n800\r\n");
    QFile::setPermissions(settings,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    stderr_.clear();
    const quint16 port = FreePort();
    QStringList args{QStringLiteral("--http"), QStringLiteral(":") + QString::number(port)};
    if (headless) {
      args << QStringLiteral("--headless");
    }
    StartProgram(QStringLiteral("2026-12-16 12:19:57"), pulse.Socket(), args);
    // A chart is in progress once the first second of sound has come.
    ASSERT_TRUE(
        WaitFor([&] { return Metric(port, "orvake_seconds_recorded_total") >= 1; }, kDeadlineMs))
        << Stderr();
    Terminate(1);
    std::vector<std::string> lines;
    for (const std::string& line : Lines(stderr_)) {
      if (!line.starts_with("orvake: web page at ")) {
        lines.push_back(line);
      }
    }
    ASSERT_EQ(lines.size(), 1u) << stderr_;
    EXPECT_TRUE(lines[0].starts_with("orvake: ")) << stderr_;
    EXPECT_NE(lines[0].find("Create.txt"), std::string::npos) << stderr_;
    // The chart in progress was saved all the same.
    EXPECT_TRUE(QFile::exists(Station(QStringLiteral("E2E2612161219.png"))));
    QFile::remove(Station(QStringLiteral("E2E2612161219.png")));
  }
}

// A wrong command line: one line on standard error, status 2, nothing done.
TEST_F(WindowE2e, AWrongCommandLineIsAUsageError) {
  for (const QStringList& args :
       {QStringList{QStringLiteral("--input"), QStringLiteral("oss")},
        QStringList{QStringLiteral("--headless"), QStringLiteral("--bogus")}}) {
    QProcess p;
    p.setWorkingDirectory(station_.path());
    p.start(QString::fromLatin1(kProgram), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    const auto lines = Lines(p.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("orvake: ")) << lines[0];
    EXPECT_NE(lines[0].find("usage: orvake"), std::string::npos) << lines[0];
  }
  EXPECT_TRUE(QDir(station_.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
