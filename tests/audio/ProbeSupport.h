#pragma once

// A private PulseAudio server of one test's own and the audio probe
// (tests/audio/AudioProbe.cpp) recording as a whole process, read as it runs.

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace orvake::test {

// A private server in a folder of its own (short, for the socket path).
class OwnServer {
 public:
  OwnServer() : dir_(QDir::tempPath() + "/orvake-rec.XXXXXX") {
    dir_.setAutoRemove(false);  // stop removes it
    path_ = dir_.path() + "/s";
    started_ = Script("start");
  }
  ~OwnServer() { Script("stop"); }

  bool Started() const { return started_; }
  bool Script(const char* verb) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(ORVAKE_PULSE_SCRIPT, {verb, path_});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", path_);
    env.insert("PULSE_SERVER", "unix:" + path_ + "/pulse/native");
    env.insert("HOME", path_ + "/home");
    return env;
  }
  // Runs pactl (or pacmd, which can kill) against this server; its
  // standard output.
  QString Pactl(const QStringList& args, const char* program = "pactl") const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // The index of the first line of `pactl list short WHAT` that holds `text`.
  QString Index(const QString& what, const QString& text) const {
    for (const QString& line : Pactl({"list", "short", what}).split('\n', Qt::SkipEmptyParts)) {
      if (text.isEmpty() || line.contains(text)) {
        return line.section('\t', 0, 0);
      }
    }
    return {};
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  bool started_ = false;
};

// The probe recording under a server's environment, read as it runs.
class Probe {
 public:
  Probe(const QProcessEnvironment& env, const QString& input, int milliseconds,
        const QStringList& more = {}) {
    process_.setProcessEnvironment(env);
    process_.start(ORVAKE_AUDIO_PROBE,
                   QStringList{"--input", input, QString::number(milliseconds)} + more);
  }
  qint64 Pid() const { return process_.processId(); }
  // Ends a probe started with --until-stdin-closes as its time would.
  void Stop() { process_.closeWriteChannel(); }
  // The numbers after "PREFIX " of every line that starts with it.
  std::vector<long long> Values(const QString& prefix) const {
    std::vector<long long> out;
    for (const QString& line : lines_) {
      if (line.startsWith(prefix + " ")) {
        out.push_back(line.section(' ', 1, 1).toLongLong());
      }
    }
    return out;
  }
  // The lines in order, to see what came before what.
  const QStringList& Lines() const { return lines_; }
  ~Probe() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Waits until the number of lines starting with `prefix` exceeds `count`.
  bool WaitFor(const QString& prefix, int count, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (Count(prefix) <= count) {
      if (t.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) {
        Read();
        return Count(prefix) > count;
      }
      process_.waitForReadyRead(100);
      Read();
    }
    return true;
  }
  int Count(const QString& prefix) const {
    return lines_.filter(QRegularExpression("^" + prefix)).size();
  }
  bool Finish(int timeoutMs) {
    const bool done = process_.waitForFinished(timeoutMs);
    Read();
    err_ = QString::fromUtf8(process_.readAllStandardError());
    return done && process_.exitCode() == 0;
  }
  // The number after "NAME " in the final report.
  std::optional<long long> Figure(const QString& name) const {
    for (const QString& line : lines_) {
      if (line.startsWith(name + " ")) {
        return line.section(' ', 1, 1).toLongLong();
      }
    }
    return std::nullopt;
  }
  int ErrLines(const QString& text) const {
    return err_.split('\n', Qt::SkipEmptyParts).filter(text).size();
  }
  int ErrLines(const QRegularExpression& pattern) const {
    return err_.split('\n', Qt::SkipEmptyParts).filter(pattern).size();
  }
  const QString& Err() const { return err_; }

 private:
  void Read() {
    buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
    const int end = buffer_.lastIndexOf('\n');
    if (end >= 0) {
      lines_ += buffer_.left(end).split('\n', Qt::SkipEmptyParts);
      buffer_ = buffer_.mid(end + 1);
    }
  }

  QProcess process_;
  QString buffer_;
  QStringList lines_;
  QString err_;
};

inline void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Waits until `path` exists.
inline bool WaitForFile(const QString& path, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(path)) {
    if (t.elapsed() > timeoutMs) {
      return false;
    }
    Sleep(50);
  }
  return true;
}

// An environment in which no sound server answers.
inline QProcessEnvironment NoServer() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", "unix:/nonexistent/orvake-no-server");
  return env;
}

// The real orvake in a station folder of its own.
class Station {
 public:
  explicit Station(QProcessEnvironment env) : env_(std::move(env)) {
    home_ = dir_.filePath("home");
    station_ = dir_.filePath("station");
    QDir().mkpath(home_);
    QDir().mkpath(station_);
    WriteText(station_ + "/Create.txt", "20\r\n1000\r\n800\r\n");
    WriteText(station_ + "/Header.txt",
              "E2E\r\nTest station\r\nReceiver\r\nAntenna\r\nTransmitter\r\nRemarks\r\n");
    env_.insert("HOME", home_);
    env_.insert("TZ", "UTC");
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env_.remove(name);
    }
    process_.setProcessEnvironment(env_);
  }
  ~Station() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  static void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(text);
    }
  }
  QString Home() const { return home_; }
  QString Folder() const { return station_; }
  // The folder that holds Home() and Folder() ("station").
  QString Parent() const { return dir_.path(); }
  QProcess& Process() { return process_; }
  // Headless, or with the window on the offscreen platform.
  void Start(const QStringList& args, bool headless = true) {
    if (!headless) {
      QProcessEnvironment env = env_;
      env.insert("QT_QPA_PLATFORM", "offscreen");
      process_.setProcessEnvironment(env);
    }
    process_.start(ORVAKE_BINARY, (headless ? QStringList{"--headless"} : QStringList{}) +
                                      QStringList{"--dir", station_} + args);
  }
  // Waits until standard error holds `text`.
  bool WaitForErr(const QString& text, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!err_.contains(text)) {
      if (t.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) {
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return err_.contains(text);
      }
      process_.waitForReadyRead(100);
      err_ += QString::fromUtf8(process_.readAllStandardError());
    }
    return true;
  }
  // SIGTERM; the milliseconds until it exited, or -1.
  qint64 Terminate(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
      return -1;
    }
    return t.elapsed();
  }
  QString Err() {
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return err_;
  }

 private:
  QTemporaryDir dir_;
  QProcessEnvironment env_;
  QString home_;
  QString station_;
  QProcess process_;
  QString err_;
};

}  // namespace orvake::test
