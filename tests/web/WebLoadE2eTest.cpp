// The real orvake with --http under hostile and heavy load on the loopback
// interface: idle connections cut together by the idle limit, slow headers,
// many busy clients of one address, a station folder of a year's size, and
// a real browser (headless Chromium) watching the station stop. Other
// loopback addresses (127.0.0.2, 127.x.y.z) stand for other client machines.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "support/StationE2e.h"

namespace {

namespace test = orvake::web::test;
using orvake::e2e::FreePort;
using orvake::e2e::Metric;
using orvake::e2e::PulseServer;
using orvake::e2e::WaitFor;
using orvake::e2e::WriteFile;
using namespace std::chrono_literals;

constexpr int kIdleLimitS = 20;  // the server's idle limit

// One request on a connection from `source`; the reply, or status 0.
test::HttpReply GetFrom(std::uint16_t port, const char* source, const std::string& target,
                        std::chrono::milliseconds timeout) {
  const int fd = test::Connect(port, source);
  if (fd < 0) {
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  test::SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  test::HttpReply reply = test::ReadReply(fd, false, deadline);
  ::close(fd);
  return reply;
}

// Whether a client of 127.0.0.1 gets /status.json.
// A locked-out client gets no answer at all; three seconds leave room for a
// busy machine.
bool AnsweredPromptly(std::uint16_t port) {
  return GetFrom(port, "127.0.0.1", "/status.json", 3s).status == 200;
}

// A metric's value from /metrics; -1 when missing.
class WebLoadE2e : public orvake::e2e::StationProgramTest {
 protected:
  // A headless station with its page, a tone playing for `toneS` seconds.
  void StartStation(int toneS, const QString& header = QStringLiteral("charts/LOAD")) {
    pulse_ = std::make_unique<PulseServer>(runtime_.path() + QStringLiteral("/pulse-run"));
    ASSERT_TRUE(pulse_->Started()) << pulse_->Error();
    WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1100\r\n900\r\n");
    WriteFile(Station(QStringLiteral("Header.txt")),
              header.toStdString() + "\r\nLoad station\r\nR\r\nA\r\nT\r\nRemarks\r\n");
    std::filesystem::create_directories(Station(QStringLiteral("charts")).toStdString());
    port_ = FreePort();
    PlayTone(pulse_->Socket(), toneS);
    StartProgram(QStringLiteral("2026-12-16 12:21:00"), pulse_->Socket(),
                 {QStringLiteral("--headless"), QStringLiteral("--http"),
                  QStringLiteral(":") + QString::number(port_)});
    ASSERT_TRUE(WaitFor([&] { return Stderr().find("web page at") != std::string::npos; }, 20000))
        << Stderr();
    ASSERT_TRUE(WaitFor([&] { return Metric(port_, "orvake_seconds_recorded_total") >= 2; }, 20000))
        << Stderr();
  }

  // Seconds recorded, to prove afterwards that no block was missed.
  void MarkRecording() {
    recordedAt_ = Metric(port_, "orvake_seconds_recorded_total");
    clock_.start();
  }
  void ExpectNoBlockMissed() {
    const double recorded = Metric(port_, "orvake_seconds_recorded_total") - recordedAt_;
    const double elapsed = static_cast<double>(clock_.elapsed()) / 1000.0;
    EXPECT_GE(recorded, elapsed - 2.0) << "blocks were missed under load";
  }
  void ExpectAlive() {
    ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(AnsweredPromptly(port_)) << Stderr();
  }

  std::unique_ptr<PulseServer> pulse_;
  std::uint16_t port_ = 0;
  double recordedAt_ = 0;
  QElapsedTimer clock_;
};

// Idle connections opened together and left past the idle limit, in five
// independent cases at once (30, 100 three times, 500), each from source
// addresses of its own: the idle limit cuts them together, the station
// lives, a new client is answered at once, and no block is missed.
TEST_F(WebLoadE2e, IdleConnectionsCutTogetherLeaveTheStationRunning) {
  StartStation(120);
  MarkRecording();
  const std::vector<int> cases = {30, 100, 100, 100, 500};
  std::vector<std::vector<int>> fds(cases.size());
  std::vector<std::string> sources;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (int i = 0; i < cases[c]; ++i) {
      sources.push_back("127." + std::to_string(10 + c) + "." + std::to_string(i / 200) + "." +
                        std::to_string(1 + i % 200));
    }
  }
  std::size_t next = 0;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (int i = 0; i < cases[c]; ++i) {
      const int fd = test::Connect(port_, sources[next++].c_str());
      if (fd >= 0) {
        fds[c].push_back(fd);
      }
    }
  }
  // While they are held the connection limit may be full: clients over it
  // are refused, and the station records on.
  QThread::msleep(1000);
  ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
  QThread::sleep(kIdleLimitS + 10);
  ExpectAlive();
  for (std::size_t c = 0; c < cases.size(); ++c) {
    int open = 0;
    for (int fd : fds[c]) {
      char byte = 0;
      if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) {
        ++open;
      }
      ::close(fd);
    }
    EXPECT_EQ(open, 0) << "case " << c << " (" << cases[c] << "): idle connections left open";
  }
  ExpectNoBlockMissed();
  Terminate();
}

// Slow headers: 200 clients of 127.0.0.2 sending a byte a second. The
// address's share is taken, the rest refused; a client of 127.0.0.1 is
// answered promptly all along.
TEST_F(WebLoadE2e, SlowHeadersOfOneAddressLockNobodyOut) {
  StartStation(60);
  MarkRecording();
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    fds.push_back(test::Connect(port_, "127.0.0.2"));
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaa";
  int answered = 0;
  for (std::size_t second = 0; second < 15; ++second) {
    for (int fd : fds) {
      if (fd >= 0) {
        ::send(fd, &request[second % request.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    answered += AnsweredPromptly(port_) ? 1 : 0;
    QThread::msleep(1000);
  }
  EXPECT_EQ(answered, 15);
  for (int fd : fds) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  ExpectAlive();
  ExpectNoBlockMissed();
  Terminate();
}

// Busy clients: 150, then 300 clients of 127.0.0.2 asking for /status.json
// as fast as they can for 15 s (each at most 20 000 requests). Meanwhile a
// client of 127.0.0.1 gets at least 16 of 20 answers within 3 s each,
// no block is missed, and afterwards the busy address is answered again.
TEST_F(WebLoadE2e, BusyClientsOfOneAddressLockNobodyOut) {
  StartStation(90);
  for (const int clients : {150, 300}) {
    MarkRecording();
    std::atomic<bool> stop{false};
    std::atomic<long> served{0};
    std::vector<std::thread> load;
    for (int i = 0; i < clients; ++i) {
      load.emplace_back([&] {
        for (int n = 0; n < 20000 && !stop; ++n) {
          if (GetFrom(port_, "127.0.0.2", "/status.json", 2s).status == 200) {
            ++served;
          } else {
            std::this_thread::sleep_for(10ms);  // refused: try again shortly
          }
        }
      });
    }
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
      answered += AnsweredPromptly(port_) ? 1 : 0;
      QThread::msleep(700);
    }
    stop = true;
    for (auto& t : load) {
      t.join();
    }
    EXPECT_GE(answered, 16) << clients << " busy clients";
    EXPECT_GT(served.load(), 0) << clients << " busy clients";
    ExpectNoBlockMissed();
    EXPECT_TRUE(
        WaitFor([&] { return GetFrom(port_, "127.0.0.2", "/status.json", 1s).status == 200; },
                kIdleLimitS * 1000))
        << "the busy address was not answered again";
    ExpectAlive();
  }
  Terminate();
}

// A station folder of a year's size: a 100 000-row echo log and 50 000
// saved charts. The page and the status answer in well under 50 ms: the
// median of nine, so that a busy machine's odd slow answer does not count.
TEST_F(WebLoadE2e, ABigStationFolderIsServedFast) {
  const std::filesystem::path dir = station_.path().toStdString();
  std::filesystem::create_directories(dir / "charts");
  {
    std::ofstream log(dir / "echoes-2026-12.csv");
    log << "start,duration_s,peak_db,peak_hz,start_utc\n";
    for (int i = 0; i < 100000; ++i) {
      const int s = i * 13 % 86400 * 11 / 10 % 86400;
      char row[128];
      std::snprintf(
          row, sizeof row, "2026-12-%02d %02d:%02d:%02d,2,15.5,1000,2026-12-%02d %02d:%02d:%02d\n",
          1 + i / 7000, s / 3600, s / 60 % 60, s % 60, 1 + i / 7000, s / 3600, s / 60 % 60, s % 60);
      log << row;
    }
  }
  for (int i = 0; i < 50000; ++i) {
    const int minutes = i * 10;
    char name[64];
    std::snprintf(name, sizeof name, "LOAD26%02d%02d%02d%02d.png", 1 + minutes / (60 * 24 * 28),
                  1 + minutes / (60 * 24) % 28, minutes / 60 % 24, minutes % 60);
    std::ofstream(dir / "charts" / name) << "png";
  }
  StartStation(60);
  for (const char* path : {"/", "/status.json"}) {
    std::vector<qint64> ms;
    for (int i = 0; i < 9; ++i) {
      QElapsedTimer t;
      t.start();
      const auto r = GetFrom(port_, "127.0.0.1", path, 5s);
      ms.push_back(t.elapsed());
      EXPECT_EQ(r.status, 200) << path;
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[4], 50) << path << ": median of nine";
  }
  const auto charts = GetFrom(port_, "127.0.0.1", "/", 5s);
  EXPECT_NE(charts.body.find("Saved charts (50000)"), std::string::npos);
  Terminate();
}

// A real browser on the page: at a phone's width nothing scrolls sideways;
// when the station stops, the page says so in red within 15 s. Screenshots
// at desktop and phone width are kept in the build folder.
TEST_F(WebLoadE2e, ABrowserSeesTheStationStopAndFitsAPhone) {
  const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  ASSERT_FALSE(chromium.isEmpty()) << "chromium is not installed (scripts/setup)";
  StartStation(90);
  QProcess driver;
  driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  driver.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral(ORVAKE_BROWSER_SCRIPT), chromium,
       QStringLiteral("http://127.0.0.1:") + QString::number(port_) + u'/',
       runtime_.path() + QStringLiteral("/chromium"), QStringLiteral(ORVAKE_ARTEFACT_DIR)});
  ASSERT_TRUE(driver.waitForStarted(5000));
  std::string out;
  ASSERT_TRUE(WaitFor(
      [&] {
        driver.waitForReadyRead(100);
        out += driver.readAllStandardOutput().toStdString();
        return out.find("READY") != std::string::npos || driver.state() == QProcess::NotRunning;
      },
      90000))
      << out;
  ASSERT_NE(out.find("READY"), std::string::npos) << out;
  EXPECT_NE(out.find("fresh: updated"), std::string::npos) << out;
  EXPECT_NE(out.find("phone scroll width ok"), std::string::npos) << out;
  Terminate();
  driver.write("stopped\n");
  ASSERT_TRUE(driver.waitForFinished(40000));
  out += driver.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("stale: station not answering since "), std::string::npos) << out;
  EXPECT_NE(out.find("stale within 15 s"), std::string::npos) << out;
  EXPECT_NE(out.find("colour red"), std::string::npos) << out;
}

}  // namespace
