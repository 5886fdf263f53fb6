// What must happen within a time: shut-down whatever the input does, and a
// capture thread that sleeps. Each judges wall time, so they run alone.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ProbeSupport.h"

namespace orvake {
namespace {

using test::NoServer;
using test::OwnServer;
using test::Sleep;
using test::Station;

// The id of the thread named `name` in process `pid`, or empty.
QString ThreadNamed(qint64 pid, const QString& name) {
  const QString tasks = QString("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + "/" + tid + "/comm");
    if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name) {
      return tid;
    }
  }
  return {};
}

long long VoluntarySwitches(qint64 pid, const QString& tid) {
  std::ifstream status(QString("/proc/%1/task/%2/status").arg(pid).arg(tid).toStdString());
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

// ALSA's null device always has samples: the read loop still sees the stop
// flag, and SIGTERM ends the program within a second.
TEST(AudioShutdown, AlsaDeviceThatAlwaysHasDataStopsWithinOneSecond) {
  Station station(NoServer());
  {
    QFile asoundrc(station.Home() + "/.asoundrc");
    ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
    asoundrc.write("pcm.orvakenull {\n  type null\n}\n");
  }
  station.Start({"--input", "alsa:orvakenull"});
  ASSERT_TRUE(station.Process().waitForStarted(5000));
  Sleep(3000);
  ASSERT_EQ(station.Process().state(), QProcess::Running) << station.Err().toStdString();
  const qint64 ms = station.Terminate(10000);
  EXPECT_GE(ms, 0) << station.Err().toStdString();
  EXPECT_LT(ms, 1000) << station.Err().toStdString();
  EXPECT_EQ(station.Process().exitCode(), 0) << station.Err().toStdString();
  EXPECT_FALSE(station.Err().contains("did not close in time")) << station.Err().toStdString();
}

// A hung sound server (SIGSTOP) never holds up the shut-down past 5 s, on
// either back-end, at any stage of the loss.
TEST(AudioShutdown, HungServerShutDownStaysWithinFiveSeconds) {
  struct Case {
    const char* input;
    int hungMs;  // how long the server hangs before the signal
  };
  for (const Case c : {Case{"pulse", 500}, Case{"pulse", 7500}, Case{"alsa:pulse", 500},
                       Case{"alsa:pulse", 7500}}) {
    SCOPED_TRACE(std::string(c.input) + " hung for " + std::to_string(c.hungMs) + " ms");
    OwnServer server;
    ASSERT_TRUE(server.Started());
    Station station(server.Environment());
    station.Start({"--input", c.input});
    ASSERT_TRUE(station.Process().waitForStarted(5000));
    Sleep(3000);
    ASSERT_TRUE(server.Script("pause"));
    Sleep(c.hungMs);
    const qint64 ms = station.Terminate(15000);
    server.Script("resume");
    EXPECT_GE(ms, 0) << station.Err().toStdString();
    EXPECT_LT(ms, 5000) << station.Err().toStdString();
    EXPECT_EQ(station.Process().exitCode(), 0) << station.Err().toStdString();
  }
}

// An input command that ignores SIGTERM is killed 2 s later; the program
// still ends within 5 s.
TEST(AudioShutdown, InputCommandIgnoringTermIsKilled) {
  Station station(NoServer());
  station.Start({"--input",
                 "pipe:trap '' TERM; while :; do sox -n -t raw -r 8192 -e unsigned -b 8 -c 1 - "
                 "synth 0.5 sine 1000 vol 0.5; sleep 0.45; done",
                 "--input-format", "u8:8192"});
  ASSERT_TRUE(station.Process().waitForStarted(5000));
  Sleep(2000);
  const qint64 ms = station.Terminate(15000);
  EXPECT_GE(ms, 2000) << station.Err().toStdString();
  EXPECT_LT(ms, 5000) << station.Err().toStdString();
  EXPECT_EQ(station.Process().exitCode(), 0) << station.Err().toStdString();
}

// Over a minute of recording from the sound server, the capture thread
// wakes at most 8 times a second.
TEST(AudioWakeUps, CaptureThreadSleepsBetweenFragments) {
  OwnServer server;
  ASSERT_TRUE(server.Started());
  Station station(server.Environment());
  station.Start({"--input", "pulse"});
  ASSERT_TRUE(station.Process().waitForStarted(5000));
  Sleep(3000);  // connected and recording
  const qint64 pid = station.Process().processId();
  const QString tid = ThreadNamed(pid, "wave-capture");
  ASSERT_FALSE(tid.isEmpty());
  const long long before = VoluntarySwitches(pid, tid);
  const auto start = std::chrono::steady_clock::now();
  Sleep(60000);
  const long long after = VoluntarySwitches(pid, tid);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(before, 0);
  const double perSecond = static_cast<double>(after - before) / seconds;
  std::printf("capture thread: %.2f voluntary context switches a second\n", perSecond);
  EXPECT_LE(perSecond, 8.0);
  EXPECT_FALSE(station.Err().contains("lost")) << station.Err().toStdString();
  EXPECT_GE(station.Terminate(10000), 0);
}

}  // namespace
}  // namespace orvake
