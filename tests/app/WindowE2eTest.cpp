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
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr const char* kProgram = ORVAKE_BINARY;
constexpr const char* kPulseScript = ORVAKE_PULSE_SCRIPT;

std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << bytes;
}

// The multi-threaded libfaketime, for LD_PRELOAD.
QString FakeTimeLibrary() {
  for (const QString& dir :
       {QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime"),
        QStringLiteral("/usr/lib/aarch64-linux-gnu/faketime"), QStringLiteral("/usr/lib/faketime"),
        QStringLiteral("/usr/lib64/faketime")}) {
    const QString lib = dir + QStringLiteral("/libfaketimeMT.so.1");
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
                {QString::fromLatin1(kPulseScript), QStringLiteral("start"), dir_});
    started_ = start.waitForFinished(30000) && start.exitStatus() == QProcess::NormalExit &&
               start.exitCode() == 0;
    error_ = start.readAllStandardError().toStdString();
  }
  ~PulseServer() {
    QProcess stop;
    stop.start(QStringLiteral("bash"),
               {QString::fromLatin1(kPulseScript), QStringLiteral("stop"), dir_});
    stop.waitForFinished(30000);
  }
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

// Ten seconds of a 1000 Hz tone, unsigned 8-bit mono at 8192 samples/s,
// amplitude 40 around the zero line 128.
void WriteTone(const QString& path, int seconds) {
  std::string samples(static_cast<std::size_t>(8192 * seconds), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double s = 128.0 + 40.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 8192.0);
    samples[i] = static_cast<char>(static_cast<unsigned char>(std::lround(s)));
  }
  WriteFile(path, samples);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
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

class WindowE2e : public testing::Test {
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
  // (local time, UTC), talking to the sound server at `pulseServer`.
  void StartProgram(const QString& startTime, const QString& pulseServer) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LD_PRELOAD"), fakeTime_);
    // "@" starts the clock at that instant and lets it run.
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@") + startTime);
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(station_.path());
    program_.start(QString::fromLatin1(kProgram), {});
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  void PlayTone(const QString& pulseServer) {
    const QString tone = runtime_.path() + QStringLiteral("/tone.raw");
    WriteTone(tone, 30);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    player_.setProcessEnvironment(env);
    player_.start(QStringLiteral("pacat"),
                  {QStringLiteral("-p"), QStringLiteral("--device=orvake_sink"),
                   QStringLiteral("--raw"), QStringLiteral("--format=u8"),
                   QStringLiteral("--rate=8192"), QStringLiteral("--channels=1"), tone});
    ASSERT_TRUE(player_.waitForStarted(5000));
  }

  // SIGTERM, as a service manager stops the program; it must close the
  // window and end by itself.
  void Terminate() {
    ASSERT_EQ(program_.state(), QProcess::Running) << program_.readAllStandardError().toStdString();
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(15000));
    stderr_ = program_.readAllStandardError().toStdString();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << stderr_;
    EXPECT_EQ(program_.exitCode(), 0) << stderr_;
  }

  QTemporaryDir station_;
  QTemporaryDir runtime_{QStringLiteral("/tmp/orvake-e2e.XXXXXX")};
  QString fakeTime_;
  QProcess program_;
  QProcess player_;
  std::string stderr_;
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
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(chart); }, 30000))
      << program_.readAllStandardError().toStdString();
  QThread::msleep(300);
  QImage image(chart);
  ASSERT_FALSE(image.isNull());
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

  // Past 12:20:00 with no block: no ten-minute save happens.
  QThread::msleep(6000);
  EXPECT_EQ(program_.state(), QProcess::Running);
  EXPECT_TRUE(QDir(station_.path()).entryList({QStringLiteral("*.png")}).isEmpty());

  std::filesystem::remove(Station(QStringLiteral("Create.txt")).toStdString());
  Terminate();
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "30\r\n1100\r\n700\r\n");
}

TEST_F(WindowE2e, SigtermDuringTheStartUpErrorBoxStillSavesTheSettings) {
  // No Header.txt: start-up stops with an error box before the window is
  // shown, and nobody is there to press OK.
  WriteFile(Station(QStringLiteral("Create.txt")), "40\r\n1200\r\n600");
  StartProgram(QStringLiteral("2026-12-16 12:19:57"),
               QStringLiteral("unix:") + runtime_.path() + QStringLiteral("/no-server"));
  QThread::msleep(2000);
  Terminate();
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "40\r\n1200\r\n600\r\n");
}

TEST_F(WindowE2e, AFailedSaveShowsABoxWhileBlocksGoOn) {
  PulseServer pulse(runtime_.path() + QStringLiteral("/pulse-run"));
  ASSERT_TRUE(pulse.Started()) << pulse.Error();
  WriteFile(Station(QStringLiteral("Create.txt")), "15\r\n1000\r\n800\r\n");
  // The prefix names a folder that does not exist: the save at 12:20 fails.
  WriteFile(Station(QStringLiteral("Header.txt")), "missing/E2E\r\n\r\n\r\n\r\n\r\n\r\n");
  StartProgram(QStringLiteral("2026-12-16 12:19:57"), pulse.Socket());

  // The failure opens one box; the chart is kept in memory and retried by
  // every block while the next chart goes on.
  QThread::msleep(8000);
  EXPECT_EQ(program_.state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(Station(QStringLiteral("missing"))));

  // The signal dismisses the box and closes the window; the chart that could
  // never be written is told on standard error.
  Terminate();
  EXPECT_NE(stderr_.find("missing/E2E2612161219.png: chart lost"), std::string::npos) << stderr_;
  EXPECT_EQ(ReadFile(Station(QStringLiteral("Create.txt"))), "15\r\n1000\r\n800\r\n");
}

}  // namespace
