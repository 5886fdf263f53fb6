#pragma once

// What the end-to-end tests of the real orvake share: files read and written
// whole, libfaketime to move its wall clock, a private PulseAudio server, a
// tone to play into it, a private X server to see the window's boxes on, and
// waiting for a condition. The test target defines
// ORVAKE_PULSE_SCRIPT as the path of tests/support/pulse-server.sh and
// ORVAKE_BINARY as the path of orvake.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "web/HttpClient.h"

namespace orvake::e2e {

inline std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << bytes;
}

// The multi-threaded libfaketime, for LD_PRELOAD; empty when not installed.
inline QString FakeTimeLibrary() {
  for (const char* dir :
       {"/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/aarch64-linux-gnu/faketime",
        "/usr/lib/faketime", "/usr/lib64/faketime"}) {
    const QString lib = QString::fromLatin1(dir) + QStringLiteral("/libfaketimeMT.so.1");
    if (QFile::exists(lib)) {
      return lib;
    }
  }
  return {};
}

// A private PulseAudio server for one test; stopped (with everything it runs)
// when the test ends, also when it failed.
class PulseServer {
 public:
  explicit PulseServer(const QString& runtimeDir) : dir_(runtimeDir) {
    QProcess start;
    // Stopped by the script's guard too, should this test be killed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVAKE_PULSE_OWNER"),
               QString::number(QCoreApplication::applicationPid()));
    start.setProcessEnvironment(env);
    start.start(QStringLiteral("bash"),
                {QString::fromLatin1(ORVAKE_PULSE_SCRIPT), QStringLiteral("start"), dir_});
    started_ = start.waitForFinished(30000) && start.exitStatus() == QProcess::NormalExit &&
               start.exitCode() == 0;
    error_ = start.readAllStandardError().toStdString();
  }
  ~PulseServer() {
    QProcess stop;
    stop.start(QStringLiteral("bash"),
               {QString::fromLatin1(ORVAKE_PULSE_SCRIPT), QStringLiteral("stop"), dir_});
    stop.waitForFinished(30000);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  QString Socket() const {
    return QStringLiteral("unix:") + dir_ + QStringLiteral("/pulse/native");
  }

 private:
  QString dir_;
  bool started_ = false;
  std::string error_;
};

// `seconds` of a 1000 Hz tone, unsigned 8-bit mono at 8192 samples/s,
// amplitude 40 around the zero line 128.
inline void WriteTone(const QString& path, int seconds) {
  std::string samples(static_cast<std::size_t>(8192 * seconds), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double s = 128.0 + 40.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 8192.0);
    samples[i] = static_cast<char>(static_cast<unsigned char>(std::lround(s)));
  }
  WriteFile(path, samples);
}

// Polls `condition` every `intervalMs`; false when it did not hold within
// timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 50) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(intervalMs));
  }
  return true;
}

// A loopback port that nothing listens on right now, for --http.
inline quint16 FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  quint16 port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return port;
}

// One number from the /metrics page of a program started with --http on
// `port`; -1 when the program does not answer or has no such metric.
inline double Metric(quint16 port, const std::string& name) {
  const auto r = web::test::Get(port, "/metrics");
  const std::size_t at = r.body.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stod(r.body.substr(at + name.size() + 2));
}

// The /status.json page of a program started with --http on `port`; empty
// when it does not answer.
inline QJsonObject StatusJson(quint16 port) {
  const auto r = web::test::Get(port, "/status.json");
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// A private X server (Xvfb) for one test, on a display number it picks
// itself; stopped when the test ends. The program's window and its boxes are
// real X windows there, which the test can look at.
class XServer {
 public:
  static constexpr int kDialogPollMs = 250;

  XServer() {
    // -displayfd 1: the server writes the display it took to its standard
    // output once it accepts clients.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) {
      error_ = "Xvfb did not start (scripts/setup)";
      return;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains('\n') && timer.elapsed() < 30000 && server_.state() == QProcess::Running) {
      server_.waitForReadyRead(100);
      out += server_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
      error_ = "Xvfb gave no display: " + server_.readAllStandardError().toStdString();
      return;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
  }
  ~XServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(10000)) {
        server_.kill();
        server_.waitForFinished(5000);
      }
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Started() const { return !display_.isEmpty(); }
  const std::string& Error() const { return error_; }
  QString Display() const { return display_; }

  // The output of an X client run against this server ("xwininfo", ...).
  QString Run(const QString& program, const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  // The dialog windows (message boxes) shown on the screen now: top-level
  // windows that are mapped and whose type is a dialog. Runs a few X clients:
  // poll it every kDialogPollMs or so.
  int DialogsShown() const {
    int dialogs = 0;
    const QString tree =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    static const QRegularExpression window(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                           QRegularExpression::MultilineOption);
    for (auto it = window.globalMatch(tree); it.hasNext();) {
      const QString id = it.next().captured(1);
      const QString type = Run(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
      if (!type.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"))) {
        continue;
      }
      const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
      dialogs += info.contains(QStringLiteral("Map State: IsViewable")) ? 1 : 0;
    }
    return dialogs;
  }

 private:
  QProcess server_;
  QString display_;
  std::string error_;
};

// A test that runs the real orvake in a station folder of its own, on a
// wall clock moved by libfaketime, against a sound server of the test's.
class StationProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(station_.isValid());
    ASSERT_TRUE(runtime_.isValid());
    fakeTime_ = FakeTimeLibrary();
    ASSERT_FALSE(fakeTime_.isEmpty()) << "libfaketime is not installed (scripts/setup)";
  }

  void TearDown() override {
    for (QProcess* p : {&program_, &player_}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QString Station(const QString& name) const { return station_.path() + u'/' + name; }

  // Starts orvake in the station folder with the wall clock at `startTime`
  // (local time, UTC), talking to the sound server at `pulseServer`. The
  // window gets the offscreen platform, or the X display `display_` when the
  // test set one; --headless gets no display at all.
  void StartProgram(const QString& startTime, const QString& pulseServer,
                    const QStringList& args = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (args.contains(QStringLiteral("--headless"))) {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
      }
    } else if (!display_.isEmpty()) {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      env.insert(QStringLiteral("DISPLAY"), display_);
    } else {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LD_PRELOAD"), fakeTime_);
    // "@" starts the clock at that instant and lets it run.
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@") + startTime);
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    program_.setProcessEnvironment(env);
    // With --dir the program is started elsewhere and must use that folder.
    program_.setWorkingDirectory(args.contains(QStringLiteral("--dir")) ? runtime_.path()
                                                                        : station_.path());
    program_.start(QString::fromLatin1(ORVAKE_BINARY), args);
    ASSERT_TRUE(program_.waitForStarted(10000));
    sinceStart_.start();
  }

  // Plays `seconds` of the 1000 Hz tone into the server's sink.
  void PlayTone(const QString& pulseServer, int seconds) {
    const QString tone = runtime_.path() + QStringLiteral("/tone.raw");
    WriteTone(tone, seconds);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    player_.setProcessEnvironment(env);
    player_.start(QStringLiteral("pacat"),
                  {QStringLiteral("-p"), QStringLiteral("--device=orvake_sink"),
                   QStringLiteral("--raw"), QStringLiteral("--format=u8"),
                   QStringLiteral("--rate=8192"), QStringLiteral("--channels=1"), tone});
    ASSERT_TRUE(player_.waitForStarted(5000));
  }

  // Standard error read so far (kept, since QProcess hands each byte once).
  std::string Stderr() {
    if (program_.state() == QProcess::Running) {
      program_.waitForReadyRead(50);
    }
    stderr_ += program_.readAllStandardError().toStdString();
    return stderr_;
  }

  // SIGTERM, as a service manager stops the program; it must close down and
  // end by itself within 5 s, with `status`.
  void Terminate(int status = 0) {
    ASSERT_EQ(program_.state(), QProcess::Running) << Stderr();
    stderr_ += program_.readAllStandardError().toStdString();
    QElapsedTimer timer;
    timer.start();
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(15000));
    const qint64 tookMs = timer.elapsed();
    stderr_ += program_.readAllStandardError().toStdString();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << stderr_;
    EXPECT_EQ(program_.exitCode(), status) << stderr_;
    EXPECT_LT(tookMs, 5000) << stderr_;
    WithoutClockLines();
  }

  // The clock's state lines tell the machine's clock discipline, not the
  // program's behaviour under test: left out of what the tests compare.
  void WithoutClockLines() {
    std::string kept;
    std::size_t from = 0;
    while (from < stderr_.size()) {
      std::size_t end = stderr_.find('\n', from);
      end = end == std::string::npos ? stderr_.size() : end + 1;
      const std::string line = stderr_.substr(from, end - from);
      if (!line.starts_with("orvake: clock synchronised") &&
          !line.starts_with("orvake: clock not synchronised")) {
        kept += line;
      }
      from = end;
    }
    stderr_ = kept;
  }

  QString display_;           // an X display for the window; empty: offscreen
  QElapsedTimer sinceStart_;  // since the program was started: its clock runs from there
  QTemporaryDir station_;
  QTemporaryDir runtime_{QStringLiteral("/tmp/orvake-e2e.XXXXXX")};
  QString fakeTime_;
  QProcess program_;
  QProcess player_;
  std::string stderr_;
};

}  // namespace orvake::e2e
