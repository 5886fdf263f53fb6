// The real headless station where it cannot record (no Header.txt, a chart
// folder it must not write in, a --min-free its disk cannot hold): it ends
// with exit status 2 and says why, rather than idle. A clock years ahead
// removes no chart. A station stopped and continued says how long its input
// was silent, not the silence limit.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include "support/StationE2e.h"

namespace orvake::e2e {
namespace {

class HeadlessCare : public StationProgramTest {
 protected:
  // orvake --headless in the station folder with `args`, on the wall clock
  // `fakeTime` (libfaketime's FAKETIME: "@2028-12-16 12:00:00" or "+730d";
  // empty: the real one), with standard input from `stdinFile` if given.
  void StartHeadless(const QStringList& args, const QString& fakeTime = {},
                     const QString& stdinFile = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    if (!fakeTime.isEmpty()) {
      env.insert(QStringLiteral("LD_PRELOAD"), fakeTime_);
      env.insert(QStringLiteral("FAKETIME"), fakeTime);
      env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    }
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(station_.path());
    if (!stdinFile.isEmpty()) {
      program_.setStandardInputFile(stdinFile);
    }
    program_.start(QString::fromLatin1(ORVAKE_BINARY),
                   QStringList{QStringLiteral("--headless")} + args);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // Waits for the program to end by itself; its exit status, or -1 when it
  // was still running after 20 s.
  int Ended() {
    if (program_.state() != QProcess::NotRunning && !program_.waitForFinished(20000)) {
      return -1;
    }
    Stderr();
    return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
  }

  bool Said(const std::string& text) { return Stderr().find(text) != std::string::npos; }

  void WriteSettings(const std::string& header = "STN\r\nCare test\r\n") {
    WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1000\r\n800\r\n");
    WriteFile(Station(QStringLiteral("Header.txt")), header);
  }
};

constexpr const char* kCannotStart = "orvake: not recording: the station cannot start in ";

// Without Header.txt nobody can press Start on a headless station: it ends
// with status 2 and the missing file named, and writes no Create.txt.
TEST_F(HeadlessCare, AMissingHeaderEndsWithStatusTwo) {
  StartHeadless({QStringLiteral("--input"), QStringLiteral("demo")});
  EXPECT_EQ(Ended(), 2) << Stderr();
  EXPECT_TRUE(Said("orvake: Header.txt: ")) << Stderr();
  EXPECT_TRUE(Said(kCannotStart)) << Stderr();
  EXPECT_FALSE(QFile::exists(Station(QStringLiteral("Create.txt"))));
}

// A chart folder the station must not write in: others may write there
// (refused, as root too), or a file stands under its name.
TEST_F(HeadlessCare, AChartFolderItMayNotWriteEndsWithStatusTwo) {
  const struct {
    const char* name;
    std::function<void(const QString&)> make;
    const char* said;
  } cases[] = {
      {"others may write",
       [](const QString& path) {
         ASSERT_TRUE(QDir().mkdir(path));
         ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0777), 0);
       },
       "charts: others may write in the folder (mode 0777)"},
      {"a file", [](const QString& path) { WriteFile(path, "not a folder"); },
       "charts: not a folder, so the charts (Header.txt's prefix charts/STN) cannot be saved "
       "there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString charts = Station(QStringLiteral("charts"));
    QFile::remove(charts);
    QDir(charts).removeRecursively();
    WriteSettings("charts/STN\r\nCare test\r\n");
    c.make(charts);
    stderr_.clear();
    StartHeadless({QStringLiteral("--input"), QStringLiteral("demo")});
    EXPECT_EQ(Ended(), 2) << Stderr();
    EXPECT_TRUE(Said(c.said)) << Stderr();
    EXPECT_TRUE(Said(kCannotStart)) << Stderr();
    EXPECT_FALSE(Said("sound input")) << Stderr();
  }
}

// --min-free of the whole disk or more can never be met: a usage error at
// start, before anything is removed.
TEST_F(HeadlessCare, AMinFreeAboveTheDiskIsAUsageError) {
  WriteSettings();
  WriteFile(Station(QStringLiteral("STN2612161200.png")), "x");
  struct statvfs st {};
  ASSERT_EQ(::statvfs(station_.path().toLocal8Bit().constData(), &st), 0);
  const unsigned long long total = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize;
  StartHeadless({QStringLiteral("--input"), QStringLiteral("demo"), QStringLiteral("--min-free"),
                 QString::number(total)});
  EXPECT_EQ(Ended(), 2) << Stderr();
  EXPECT_TRUE(Said("is more than the station folder's disk holds")) << Stderr();
  EXPECT_TRUE(QFile::exists(Station(QStringLiteral("STN2612161200.png"))));
}

// A clock two years ahead with --keep-charts 400: the charts stay, and one
// line says why (the clock not synchronised, or every chart would go).
TEST_F(HeadlessCare, AClockYearsAheadRemovesNoChart) {
  WriteSettings("charts/STN\r\nCare test\r\n");
  ASSERT_TRUE(QDir().mkdir(Station(QStringLiteral("charts"))));
  const QStringList charts = {QStringLiteral("charts/STN2612101200.png"),
                              QStringLiteral("charts/STN2612161150.png")};
  for (const QString& n : charts) {
    WriteFile(Station(n), "x");
  }
  StartHeadless({QStringLiteral("--input"), QStringLiteral("demo"), QStringLiteral("--keep-charts"),
                 QStringLiteral("400")},
                QStringLiteral("+730d"));
  const std::string unsynchronised =
      "orvake: charts are not removed by age (--keep-charts) while the clock is not synchronised";
  const std::string everyChart =
      "orvake: not removing the charts older than 400 days: that "
      "would be every chart from before this run (2 charts";
  ASSERT_TRUE(WaitFor([&] { return Said(unsynchronised) || Said(everyChart); }, 20000)) << Stderr();
  Terminate();
  for (const QString& n : charts) {
    EXPECT_TRUE(QFile::exists(Station(n))) << n.toStdString();
  }
  EXPECT_FALSE(Said("orvake: removed")) << stderr_;
}

// Stopped (SIGSTOP) for 8 s and continued, with its input silent since a
// moment before: the lost line gives the silence as it was, from the last
// sound, not the 5 s limit. The input is a FIFO the test holds open, so it
// cannot end; its samples are all taken before the stop.
TEST_F(HeadlessCare, AStopAndContinueSaysTheRealGap) {
  WriteSettings();
  const QString fifo = runtime_.path() + QStringLiteral("/samples");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Read and write: the program's open for reading does not wait for a
  // writer, and the FIFO never reads as ended.
  const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StartHeadless({QStringLiteral("--input"), QStringLiteral("stdin"),
                 QStringLiteral("--input-format"), QStringLiteral("u8:8192")},
                {}, fifo);
  const std::string samples(8192 * 2, '\x80');
  ASSERT_EQ(::write(fd, samples.data(), samples.size()), static_cast<ssize_t>(samples.size()));
  // Every sample taken: nothing left unread in the FIFO.
  ASSERT_TRUE(WaitFor(
      [&] {
        int unread = -1;
        return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
      },
      20000))
      << Stderr();
  // A moment for the last read to reach the capture thread's clock.
  QThread::msleep(500);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGSTOP), 0);
  QThread::sleep(8);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGCONT), 0);
  static const QRegularExpression lost(
      QStringLiteral("orvake: sound input lost \\(no sound for (\\d+) s\\); retrying"));
  QRegularExpressionMatch m;
  ASSERT_TRUE(WaitFor(
      [&] {
        m = lost.match(QString::fromStdString(Stderr()));
        return m.hasMatch();
      },
      20000))
      << Stderr();
  const int gap = m.captured(1).toInt();
  EXPECT_GE(gap, 7) << Stderr();
  EXPECT_LT(gap, 60) << Stderr();
  Terminate();
  ::close(fd);
}

}  // namespace
}  // namespace orvake::e2e
