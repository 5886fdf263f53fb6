// The real station in a folder where things are not as they should be: a
// FIFO under a file's name, a reader of its messages that went away, and
// descriptors it inherited. It must keep recording, say what is wrong, and
// end within 5 s of SIGTERM.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "support/StationE2e.h"

namespace orvake::e2e {
namespace {

// Zeros at about the real rate, as a receiver with nothing to hear gives.
constexpr const char* kSilence = "while :; do head -c 8192 /dev/zero; sleep 1; done";

// Writes what the descriptors above 2 that the command holds lead to into
// the file named by %1 (looking for them with fstat, which opens nothing
// itself), then gives zeros as kSilence does. It runs without the moved
// clock's library, which opens files of its own.
constexpr const char* kListThenSilence =
    "import os, time\n"
    "def held(fd):\n"
    "    try:\n"
    "        os.fstat(fd)\n"
    "        return True\n"
    "    except OSError:\n"
    "        return False\n"
    "fds = [os.readlink('/proc/self/fd/%d' % fd) for fd in range(3, 1024) if held(fd)]\n"
    "open('%1.tmp', 'w').write(str(fds))\n"
    "os.rename('%1.tmp', '%1')\n"
    "while True:\n"
    "    os.write(1, bytes(8192))\n"
    "    time.sleep(1)\n";

class StationSafety : public StationProgramTest {
 protected:
  // Starts orvake --headless through bash running `prelude` first, on the
  // moved wall clock; the program replaces bash, so its pid and status are
  // the program's.
  void StartThrough(const QString& prelude, const QString& startTime, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LD_PRELOAD"), fakeTime_);
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@") + startTime);
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(station_.path());
    QStringList all{QStringLiteral("-c"), prelude + QStringLiteral("; exec \"$0\" \"$@\""),
                    QString::fromLatin1(ORVAKE_BINARY), QStringLiteral("--headless")};
    all += args;
    all += {QStringLiteral("--input-format"), QStringLiteral("u8:8192")};
    program_.start(QStringLiteral("bash"), all);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // SIGTERM; the time the program took to end, or -1 when it did not end
  // within 15 s.
  qint64 TerminateTimed() {
    Stderr();
    QElapsedTimer timer;
    timer.start();
    program_.terminate();
    if (!program_.waitForFinished(15000)) {
      return -1;
    }
    const qint64 took = timer.elapsed();
    Stderr();
    return took;
  }

  void WriteSettings() {
    WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1000\r\n800\r\n");
    WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\nTest station\r\n");
  }

  int Charts() const {
    return static_cast<int>(
        QDir(station_.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size());
  }
};

// A FIFO under the name of a log or of Observer.ini: recording goes on, the
// web page answers, the hour's change passes, and SIGTERM still ends the
// station within 5 s with its chart saved. A file the station could not use
// is named.
TEST_F(StationSafety, AFifoUnderAFilesNameHoldsNothing) {
  const struct {
    const char* name;
    bool named;  // the station tells of it (the echo log is only written with an echo)
  } cases[] = {
      {"hourly-2026-12.csv", true},
      {"echoes-2026-12.csv", false},
      {"Observer.ini", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& name : QDir(station_.path()).entryList(QDir::Files | QDir::System)) {
      QFile::remove(Station(name));
    }
    WriteSettings();
    ASSERT_EQ(::mkfifo(Station(QString::fromLatin1(c.name)).toLocal8Bit().constData(), 0600), 0);
    const quint16 port = FreePort();
    stderr_.clear();
    StartThrough(
        QStringLiteral("true"), QStringLiteral("2026-12-16 12:59:56"),
        {QStringLiteral("--input"), QStringLiteral("pipe:") + QString::fromLatin1(kSilence),
         QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The page answers while recording.
    EXPECT_TRUE(WaitFor([&] { return StatusJson(port).value("recording").toBool(); }, 10000))
        << Stderr();
    // Past the hour's change, where the hourly row is written and the
    // upload step reads Observer.ini.
    QThread::msleep(6000);
    ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
    EXPECT_TRUE(StatusJson(port).value("recording").toBool());
    const qint64 took = TerminateTimed();
    EXPECT_GE(took, 0) << "still running 15 s after SIGTERM\n" << stderr_;
    EXPECT_LT(took, 5000) << stderr_;
    EXPECT_GE(Charts(), 1) << stderr_;
    if (c.named) {
      EXPECT_NE(stderr_.find(std::string(c.name) + ": cannot "), std::string::npos) << stderr_;
      EXPECT_NE(stderr_.find("not a regular file"), std::string::npos) << stderr_;
    }
  }
}

// Standard error goes to a reader that has gone away: every message fails
// instead of killing the station, which records, saves its chart and ends
// with status 0 at SIGTERM.
TEST_F(StationSafety, AReaderOfItsMessagesThatWentAwayKillsNothing) {
  WriteSettings();
  StartThrough(
      QStringLiteral("exec 2> >(exec true); sleep 0.5"), QStringLiteral("2026-12-16 12:29:50"),
      {QStringLiteral("--input"), QStringLiteral("pipe:") + QString::fromLatin1(kSilence)});
  QThread::msleep(4000);
  ASSERT_EQ(program_.state(), QProcess::Running)
      << "exit status " << program_.exitCode() << ", signal " << program_.exitStatus();
  const qint64 took = TerminateTimed();
  ASSERT_GE(took, 0);
  EXPECT_LT(took, 5000);
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_GE(Charts(), 1);
}

// The input command gets standard input, output and error and nothing else:
// not the web page's listening socket, nor what the station inherited.
TEST_F(StationSafety, TheInputCommandGetsOnlyItsThreeStandardDescriptors) {
  WriteSettings();
  const QString list = runtime_.path() + QStringLiteral("/fds");
  const quint16 port = FreePort();
  StartThrough(
      QStringLiteral("exec 7</dev/null 10>%1/inherited").arg(runtime_.path()),
      QStringLiteral("2026-12-16 12:29:50"),
      {QStringLiteral("--input"),
       QStringLiteral("pipe:LD_PRELOAD= exec python3 -I -c \"%1\"").arg(kListThenSilence).arg(list),
       QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)});
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(list); }, 10000)) << Stderr();
  EXPECT_EQ(ReadFile(list), "[]");
  EXPECT_GE(TerminateTimed(), 0);
}

// Links that another user (uid 4002) planted under the names the station
// writes and reads, each to a file only root may read and write. In a folder
// everyone may write, orvake and orvake-report refuse to start with one line;
// in the station's own folder each name is refused as it is used. No target
// changes, no password goes anywhere.
TEST_F(StationSafety, AnotherUsersLinksTurnNothingAgainstTheStation) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to plant links as another user (lchown)";
  }
  const QString secrets = runtime_.path() + QStringLiteral("/secrets");
  QDir().mkpath(secrets);
  const char* names[] = {"Create.txt",         "E2E2612161300.png",     "echoes-2026-12.csv",
                         "hourly-2026-12.csv", "TESTER_122026rmob.TXT", "Observer.ini",
                         "rmob-password"};
  const auto plant = [&] {
    for (const char* name : names) {
      const QString target = secrets + u'/' + QString::fromLatin1(name);
      WriteFile(target, "root only\n");
      ::chmod(target.toLocal8Bit().constData(), 0600);
      const QString link = Station(QString::fromLatin1(name));
      QFile::remove(link);
      ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
      ASSERT_EQ(::lchown(link.toLocal8Bit().constData(), 4002, 4002), 0);
    }
  };
  const auto untouched = [&] {
    for (const char* name : names) {
      EXPECT_EQ(ReadFile(secrets + u'/' + QString::fromLatin1(name)), "root only\n") << name;
    }
  };
  WriteFile(Station(QStringLiteral("Header.txt")), "E2E\r\nTest station\r\n");
  WriteFile(Station(QStringLiteral("hourly-2026-11.csv")),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-11-30 23:00:00,2026-11-30 23:00:00,21,3600\n");
  plant();

  // A folder everyone may write: refused at start.
  ::chmod(station_.path().toLocal8Bit().constData(), 0777);
  StartThrough(
      QStringLiteral("true"), QStringLiteral("2026-12-16 12:59:56"),
      {QStringLiteral("--input"), QStringLiteral("pipe:") + QString::fromLatin1(kSilence)});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 2);
  const std::string refused = program_.readAllStandardError().toStdString();
  EXPECT_EQ(refused, "orvake: " + station_.path().toStdString() +
                         ": others may write in the folder (mode 0777) and could plant links or "
                         "FIFOs under the names of its files; refused (chmod go-w " +
                         station_.path().toStdString() + ")\n");
  QProcess report;
  report.setWorkingDirectory(station_.path());
  report.start(QString::fromLatin1(ORVAKE_REPORT_EXE),
               {QStringLiteral("rmob"), QStringLiteral("--upload"), QStringLiteral("--month"),
                QStringLiteral("2026-11")});
  ASSERT_TRUE(report.waitForFinished(30000));
  EXPECT_EQ(report.exitCode(), 1);
  const std::string reportErr = report.readAllStandardError().toStdString();
  EXPECT_NE(reportErr.find("others may write in the folder"), std::string::npos) << reportErr;
  EXPECT_EQ(std::count(reportErr.begin(), reportErr.end(), '\n'), 1) << reportErr;
  untouched();

  // The station's own folder: it runs, and each planted name is refused
  // where it is used; the targets keep their bytes.
  ::chmod(station_.path().toLocal8Bit().constData(), 0700);
  stderr_.clear();
  StartThrough(
      QStringLiteral("true"), QStringLiteral("2026-12-16 12:59:56"),
      {QStringLiteral("--input"), QStringLiteral("pipe:") + QString::fromLatin1(kSilence)});
  QThread::msleep(7000);
  ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
  const qint64 took = TerminateTimed();
  EXPECT_GE(took, 0);
  EXPECT_LT(took, 5000) << stderr_;
  EXPECT_NE(stderr_.find("hourly-2026-12.csv: cannot open the log: it is a link"),
            std::string::npos)
      << stderr_;
  untouched();
  report.start(QString::fromLatin1(ORVAKE_REPORT_EXE),
               {QStringLiteral("rmob"), QStringLiteral("--upload"), QStringLiteral("--month"),
                QStringLiteral("2026-11")});
  ASSERT_TRUE(report.waitForFinished(30000));
  EXPECT_EQ(report.exitCode(), 1) << report.readAllStandardError().toStdString();
  untouched();
}

// The prefix sends the charts to a folder everyone may write: the station
// says so on one line and records nothing into it.
TEST_F(StationSafety, AChartFolderOthersMayWriteIsRefused) {
  WriteFile(Station(QStringLiteral("Create.txt")), "20\r\n1000\r\n800\r\n");
  WriteFile(Station(QStringLiteral("Header.txt")), "charts/E2E\r\nTest station\r\n");
  const QString charts = Station(QStringLiteral("charts"));
  ASSERT_TRUE(QDir().mkpath(charts));
  ::chmod(charts.toLocal8Bit().constData(), 0777);
  StartThrough(
      QStringLiteral("true"), QStringLiteral("2026-12-16 12:29:50"),
      {QStringLiteral("--input"), QStringLiteral("pipe:") + QString::fromLatin1(kSilence)});
  // Started in the station folder: the chart folder is named as the prefix
  // names it.
  const std::string line = "orvake: charts: others may write in the folder (mode 0777)";
  EXPECT_TRUE(WaitFor([&] { return Stderr().find(line) != std::string::npos; }, 10000)) << Stderr();
  // Nobody can mend it and press Start: the headless station ends by
  // itself, with exit status 2, rather than idle without recording.
  ASSERT_TRUE(program_.state() == QProcess::NotRunning || program_.waitForFinished(15000))
      << Stderr();
  Stderr();
  EXPECT_EQ(program_.exitCode(), 2) << stderr_;
  EXPECT_TRUE(QDir(charts).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty()) << stderr_;
}

}  // namespace
}  // namespace orvake::e2e
