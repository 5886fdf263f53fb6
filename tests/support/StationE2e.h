#pragma once

// What the end-to-end tests of the real orvake share: files read and written
// whole, libfaketime to move its wall clock, a private PulseAudio server, a
// tone to play into it, and waiting for a condition. The test target defines
// ORVAKE_PULSE_SCRIPT as the path of tests/support/pulse-server.sh.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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

// Polls `condition` every 50 ms; false when it did not hold within timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QThread::msleep(50);
  }
  return true;
}

}  // namespace orvake::e2e
