// The real orvake with --http: a real PulseAudio server started by the test,
// a tone played into it, the wall clock moved by libfaketime to just before a
// ten-minute boundary, the window on the offscreen platform; real HTTP on the
// loopback interface and a real browser (headless Chromium) on the page.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "HttpClient.h"

#include "support/StationE2e.h"

namespace {

using orvake::web::test::Get;

constexpr const char* kArtefactDir = ORVAKE_ARTEFACT_DIR;

using orvake::e2e::FreePort;
using orvake::e2e::Metric;
using orvake::e2e::PulseServer;
using orvake::e2e::ReadFile;
using orvake::e2e::WaitFor;
using orvake::e2e::WriteFile;
using orvake::e2e::WriteTone;

// Deadlines of the waits: far beyond what a busy machine needs, so that only
// a program that never gets there fails.
constexpr int kDeadlineMs = 30000;

// The TCP ports on which process `pid` listens: its socket descriptors looked
// up in /proc/net/tcp and tcp6 (state 0A is LISTEN).
std::set<int> ListeningPorts(qint64 pid) {
  std::set<std::string> inodes;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fdDir)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  std::set<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode) != 0) {
        ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
      }
    }
  }
  return ports;
}

class WebE2e : public orvake::e2e::StationProgramTest {
 protected:
  void PlayTone(const QString& pulseServer) { StationProgramTest::PlayTone(pulseServer, 60); }

  QJsonObject Status(quint16 port) {
    const auto r = Get(port, "/status.json");
    EXPECT_EQ(r.status, 200) << r.raw;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
  }
};

// Chromium as the tests run it: headless, no sandbox (tests may run as root),
// its own throw-away profile.
QStringList ChromiumArgs(const QString& profile) {
  return {QStringLiteral("--headless"),
          QStringLiteral("--no-sandbox"),
          QStringLiteral("--disable-gpu"),
          QStringLiteral("--disable-quic"),
          QStringLiteral("--no-first-run"),
          QStringLiteral("--disable-background-networking"),
          QStringLiteral("--disable-component-update"),
          QStringLiteral("--disable-sync"),
          QStringLiteral("--user-data-dir=") + profile,
          QStringLiteral("--virtual-time-budget=5000")};
}

TEST_F(WebE2e, ThePageShowsTheRunningStationToHttpAndToABrowser) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1100\r\n900\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")),
            "charts/E2E\r\nWeb station\r\nReceiver\r\nAntenna\r\nTransmitter\r\nRemarks\r\n");
  QDir(station_.path()).mkdir(QStringLiteral("charts"));

  const quint16 port = FreePort();
  PlayTone(pulse.Socket());
  // The station as it runs unattended: headless, with its page.
  StartProgram(QStringLiteral("2026-12-16 12:19:50"), pulse.Socket(),
               {QStringLiteral("--headless"), QStringLiteral("--http"),
                QStringLiteral(":") + QString::number(port)});

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_TRUE(WaitFor(
      [&] { return Stderr().find("orvake: web page at " + url) != std::string::npos; }, 10000))
      << Stderr();
  EXPECT_EQ(ListeningPorts(program_.processId()), std::set<int>{port});

  // Before the boundary: the tone has been counted as an echo of this chart.
  ASSERT_TRUE(WaitFor([&] { return Status(port)["meteor_count"].toInt() >= 1; }, 15000))
      << Stderr();
  QJsonObject s = Status(port);
  EXPECT_EQ(s["chart"].toString(), QStringLiteral("charts/E2E2612161219.png"));
  EXPECT_EQ(s["recording"].toBool(), true);
  EXPECT_EQ(s["version"].toString(), QStringLiteral("1.0.0"));
  EXPECT_TRUE(s["input_lost_since"].isNull());
  const QJsonObject echo = s["last_echo"].toObject();
  EXPECT_NEAR(echo["peak_hz"].toInt(), 1000, 4);
  EXPECT_TRUE(echo["start_utc"].toString().startsWith(QStringLiteral("2026-12-16T12:19:")));
  EXPECT_TRUE(echo.contains(QStringLiteral("class")) && echo["class"].isNull())
      << "the tone still runs: no class yet";

  // After the boundary: the saved chart is listed and served byte for byte,
  // and the status names the new chart.
  const QString saved = Station(QStringLiteral("charts/E2E2612161219.png"));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(saved); }, kDeadlineMs)) << Stderr();
  ASSERT_TRUE(WaitFor(
      [&] {
        return Status(port)["chart"].toString() == QStringLiteral("charts/E2E2612161220.png");
      },
      kDeadlineMs));
  // Two more seconds of the tone: time enough for it to be counted again if
  // it were taken for a new echo.
  const double recorded = Metric(port, "orvake_seconds_recorded_total");
  ASSERT_TRUE(WaitFor([&] { return Metric(port, "orvake_seconds_recorded_total") >= recorded + 2; },
                      kDeadlineMs));
  s = Status(port);
  EXPECT_EQ(s["chart"].toString(), QStringLiteral("charts/E2E2612161220.png"));
  EXPECT_EQ(s["meteor_count"].toInt(), 0);  // the ongoing tone is no new echo
  const auto list = Get(port, "/charts/");
  EXPECT_NE(list.body.find("href=\"/charts/E2E2612161219.png\""), std::string::npos) << list.body;
  EXPECT_EQ(Get(port, "/charts/E2E2612161219.png").body, ReadFile(saved));

  // The live chart: 1000 Hz is row 180; columns from 20 on hold the new
  // chart's seconds of the tone, in rose.
  const auto png = Get(port, "/chart.png");
  const QImage live = QImage::fromData(QByteArray::fromStdString(png.body), "PNG");
  ASSERT_EQ(live.size(), QSize(629, 400));
  int toneColumns = 0;
  for (int x = 20; x < 30; ++x) {
    toneColumns += live.pixel(x, 180) == qRgb(255, 0, 128) ? 1 : 0;
  }
  EXPECT_GE(toneColumns, 1);

  // A client that stops reading in the middle of downloads never holds up
  // the blocks: the tone's echo keeps growing by a second every second (the
  // detector runs on every second block).
  const int stalled = orvake::web::test::Connect(port);
  ASSERT_GE(stalled, 0);
  int receiveBuffer = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  std::string requests;
  for (int i = 0; i < 200; ++i) {
    requests += "GET /charts/E2E2612161219.png HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  orvake::web::test::SendAll(stalled, requests);
  // Two seconds of growth take two seconds; a station held up by the client
  // would go on only when the server drops it after its idle limit (20 s).
  const int secondsBefore = Status(port)["last_echo"].toObject()["duration_s"].toInt();
  QElapsedTimer growth;
  growth.start();
  EXPECT_TRUE(WaitFor(
      [&] {
        return Status(port)["last_echo"].toObject()["duration_s"].toInt() >= secondsBefore + 2;
      },
      kDeadlineMs));
  EXPECT_LT(growth.elapsed(), 12000);
  ::close(stalled);

  // A real browser runs the page's script: the chart image loads at its own
  // width and the count is shown.
  const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  ASSERT_FALSE(chromium.isEmpty()) << "chromium is not installed (scripts/setup)";
  QProcess browser;
  browser.start(chromium, ChromiumArgs(runtime_.path() + QStringLiteral("/chromium"))
                              << QStringLiteral("--dump-dom") << QString::fromStdString(url));
  ASSERT_TRUE(browser.waitForFinished(90000));
  const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
  EXPECT_TRUE(dom.contains(QStringLiteral("data-natural-width=\"629\""))) << dom.toStdString();
  const QRegularExpression count(QStringLiteral("<td id=\"count\">(\\d+)</td>"));
  const auto match = count.match(dom);
  ASSERT_TRUE(match.hasMatch()) << dom.toStdString();
  EXPECT_EQ(match.captured(1).toInt(), Status(port)["meteor_count"].toInt());
  EXPECT_TRUE(dom.contains(QStringLiteral("E2E2612161219.png")));

  // The page as a browser shows it, kept as an artefact of the test run.
  const QString shot = QString::fromLatin1(kArtefactDir) + QStringLiteral("/web-page.png");
  QFile::remove(shot);
  browser.start(chromium, ChromiumArgs(runtime_.path() + QStringLiteral("/chromium"))
                              << QStringLiteral("--hide-scrollbars")
                              << QStringLiteral("--window-size=720,1000")
                              << QStringLiteral("--screenshot=") + shot
                              << QString::fromStdString(url));
  ASSERT_TRUE(browser.waitForFinished(90000));
  EXPECT_FALSE(QImage(shot).isNull()) << browser.readAllStandardError().toStdString();

  Terminate();
}

TEST_F(WebE2e, WithoutHttpNoSocketListens) {
  WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1100\r\n900\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\n\r\n\r\n\r\n\r\n\r\n");
  StartProgram(QStringLiteral("2026-12-16 12:19:50"),
               QStringLiteral("unix:") + runtime_.path() + QStringLiteral("/no-server"), {});
  // The input is tried after the start-up, where the page would have begun
  // to listen.
  ASSERT_TRUE(WaitFor(
      [&] {
        return Stderr().find("orvake: no sound input device could be opened") != std::string::npos;
      },
      kDeadlineMs))
      << Stderr();
  ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
  EXPECT_TRUE(ListeningPorts(program_.processId()).empty());
  Terminate();
}

TEST_F(WebE2e, ABadAddressOrAPortInUseStopsTheStartWithAClearMessage) {
  WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1100\r\n900\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\n\r\n\r\n\r\n\r\n\r\n");
  const QString noServer = QStringLiteral("unix:") + runtime_.path() + QStringLiteral("/no-server");

  StartProgram(QStringLiteral("2026-12-16 12:19:50"), noServer,
               {QStringLiteral("--http"), QStringLiteral("localhost:80")});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 2);
  EXPECT_NE(Stderr().find("orvake: --http \"localhost:80\""), std::string::npos) << Stderr();

  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  stderr_.clear();
  StartProgram(
      QStringLiteral("2026-12-16 12:19:50"), noServer,
      {QStringLiteral("--http"), QStringLiteral(":") + QString::number(taken.serverPort())});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 1);
  EXPECT_NE(Stderr().find("orvake: cannot serve the web page at 127.0.0.1:" +
                          std::to_string(taken.serverPort()) + ": "),
            std::string::npos)
      << Stderr();
  EXPECT_NE(Stderr().find("in use"), std::string::npos) << Stderr();
  // Nothing of the station was touched.
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "20\r\n1100\r\n900\r\n");
}

}  // namespace
