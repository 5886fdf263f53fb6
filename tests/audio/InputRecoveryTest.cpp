// Losing the sound input and getting it back, watched on a whole probe
// process (tests/audio/AudioProbe.cpp) recording from a PulseAudio server
// of the test's own, which the test kills, restarts, hangs or cuts off.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace orvake {
namespace {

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
  Probe(const QProcessEnvironment& env, const QString& input, int milliseconds) {
    process_.setProcessEnvironment(env);
    process_.start(ORVAKE_AUDIO_PROBE, {"--input", input, QString::number(milliseconds)});
  }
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

void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const QString kLost = "orvake: sound input lost (";
const QString kBack = "orvake: sound input back after 0:00:";

// Each way of losing the input, through each back-end: one lost line, then
// blocks again within 10 s of the input's return, then one back line.
TEST(AudioInputRecovery, LostInputIsReportedOnceAndBlocksResume) {
  enum class Loss { kServerRestarted, kStreamKilled, kClientKilled };
  struct Case {
    const char* name;
    const char* input;
    Loss loss;
  };
  for (const Case c : {Case{"pulse, server killed and restarted", "pulse", Loss::kServerRestarted},
                       Case{"pulse, stream killed", "pulse", Loss::kStreamKilled},
                       Case{"pulse, client killed", "pulse", Loss::kClientKilled},
                       Case{"alsa, server behind it killed and restarted", "alsa:pulse",
                            Loss::kServerRestarted}}) {
    SCOPED_TRACE(c.name);
    OwnServer server;
    ASSERT_TRUE(server.Started());
    Probe probe(server.Environment(), c.input, 16000);
    ASSERT_TRUE(probe.WaitFor("block", 2, 8000));
    switch (c.loss) {
      case Loss::kServerRestarted:
        ASSERT_TRUE(server.Script("kill"));
        Sleep(3000);
        ASSERT_TRUE(server.Script("restart"));
        break;
      case Loss::kStreamKilled: {
        const QString index = server.Index("source-outputs", "u8 1ch 8192Hz");  // ours
        ASSERT_FALSE(index.isEmpty());
        server.Pactl({"kill-source-output", index}, "pacmd");
        break;
      }
      case Loss::kClientKilled: {
        const QString index = server.Index("clients", "audio_probe");
        ASSERT_FALSE(index.isEmpty()) << server.Pactl({"list", "short", "clients"}).toStdString();
        server.Pactl({"kill-client", index}, "pacmd");
        break;
      }
    }
    const int blocksBefore = probe.Count("block");
    EXPECT_TRUE(probe.WaitFor("status lost", 0, 6000));
    EXPECT_TRUE(probe.WaitFor("block", blocksBefore, 10000)) << "no block after the return";
    EXPECT_TRUE(probe.WaitFor("status back", 0, 2000));
    ASSERT_TRUE(probe.Finish(30000));
    EXPECT_EQ(probe.ErrLines(kLost), 1) << probe.Err().toStdString();
    EXPECT_EQ(probe.ErrLines(kBack), 1) << probe.Err().toStdString();
    EXPECT_EQ(probe.ErrLines("orvake:"), 2) << probe.Err().toStdString();
    EXPECT_EQ(probe.Count("status lost"), 1);
    EXPECT_EQ(probe.Count("status back"), 1);
  }
}

// A hung server (SIGSTOP) never holds up the GUI thread or the close; once
// it runs again, blocks come back.
TEST(AudioInputRecovery, HungServerNeitherFreezesTheGuiThreadNorHoldsUpClose) {
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed" : "left hanging");
    OwnServer server;
    ASSERT_TRUE(server.Started());
    Probe probe(server.Environment(), "pulse", resumed ? 22000 : 16000);
    ASSERT_TRUE(probe.WaitFor("block", 2, 8000));
    ASSERT_TRUE(server.Script("pause"));
    const int blocksBefore = probe.Count("block");
    // No sound for 5 s while recording is a loss.
    EXPECT_TRUE(probe.WaitFor("status lost", 0, 8000));
    if (resumed) {
      Sleep(3000);  // a reconnection attempt meets the hung server
      ASSERT_TRUE(server.Script("resume"));
      EXPECT_TRUE(probe.WaitFor("block", blocksBefore, 10000)) << "no block after SIGCONT";
      EXPECT_TRUE(probe.WaitFor("status back", 0, 2000));
    }
    ASSERT_TRUE(probe.Finish(30000));
    if (!resumed) {
      server.Script("resume");  // so that stop can end it
    }
    ASSERT_TRUE(probe.Figure("max-gap-ms").has_value());
    // A GUI thread held up by the hung server would stop for seconds; a busy
    // machine delays a timer by a few hundred milliseconds at most.
    EXPECT_LE(*probe.Figure("max-gap-ms"), 1000);
    EXPECT_LT(*probe.Figure("close-ms"), 5000);
    EXPECT_EQ(probe.ErrLines(kLost), 1) << probe.Err().toStdString();
    EXPECT_EQ(probe.ErrLines(kBack), resumed ? 1 : 0) << probe.Err().toStdString();
  }
}

}  // namespace
}  // namespace orvake
