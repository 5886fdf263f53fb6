// Recording through a real PulseAudio server (started by the test fixture):
// the sink orvake_sink is heard by the default source orvake_in.

#include "audio/WaveInput.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AudioSignal.h"
#include "AudioTestSupport.h"
#include "audio/InputSpec.h"
#include "audio/WaveInDevice.h"

namespace orvake {
namespace {

using Block = std::array<std::uint8_t, kWaveBufferBytes>;

// The window's part: each announcement is answered by one recycle, noting
// which buffer BufferIndex named and the block handed over.
struct Window {
  explicit Window(InputSpec spec = {}) : input(std::make_unique<WaveInput>(&receiver, spec)) {
    receiver.onBlock = [this] {
      indices.push_back(input->BufferIndex());
      const auto block = input->RecycleWaveBuffer();
      blocks.emplace_back();
      std::copy(block.begin(), block.end(), blocks.back().begin());
    };
  }
  bool WaitForBlocks(int n, int timeoutMs) {
    return test::PumpUntil([&] { return receiver.count >= n; }, timeoutMs);
  }

  test::BlockReceiver receiver;
  std::unique_ptr<WaveInput> input;
  std::vector<int> indices;
  std::vector<Block> blocks;
};

// Number of threads of this process named as the capture thread names
// itself. A joined thread may linger in /proc for a moment while it exits.
int CaptureThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') {
        continue;
      }
      QFile comm(QString("/proc/self/task/%1/comm").arg(e->d_name));
      if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "wave-capture") {
        ++n;
      }
    }
    closedir(d);
  }
  return n;
}

bool CaptureThreadGone() {
  return test::PumpUntil([] { return CaptureThreads() == 0; }, 1000);
}

bool FullOfTone(const Block& b) {
  const std::span<const std::uint8_t> s(b);
  return test::MaxDeviation(s.first(400)) > 60 && test::MaxDeviation(s.last(400)) > 60;
}

std::vector<Block> TonedBlocks(const std::vector<Block>& blocks) {
  std::vector<Block> toned;
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(toned), FullOfTone);
  return toned;
}

// Every block full of the 1000 Hz tone peaks at bin 500 (2 Hz per bin), and
// the cleanest one shows its amplitude. A player's stream may slip a sample
// at its start, so amplitude and purity are read from the best block.
void ExpectToneAtBin500(const std::vector<Block>& toned) {
  ASSERT_FALSE(toned.empty());
  double best = 0.0;
  const Block* cleanest = nullptr;
  for (const Block& b : toned) {
    EXPECT_EQ(test::PeakBin(b), 500);
    const double a = test::BinAmplitude(b, 500);
    if (a > best) {
      best = a;
      cleanest = &b;
    }
  }
  EXPECT_NEAR(best, 100.0, 6.0);
  for (int k : {0, 100, 280, 490, 510, 600, 1500}) {
    EXPECT_LT(test::BinAmplitude(*cleanest, k), 2.0) << "bin " << k;
  }
}

TEST(AudioWaveInput, BlocksComeEveryHalfSecondFromAlternatingBuffers) {
  Window w;
  w.input->OpenWaveInput();
  ASSERT_TRUE(w.input->IsOpen());
  EXPECT_EQ(w.input->BufferIndex(), 0);
  // Nothing is recorded before Start.
  test::Pump(800);
  EXPECT_EQ(w.receiver.count, 0);

  w.input->StartRecording();
  ASSERT_TRUE(w.WaitForBlocks(7, 10000)) << "blocks: " << w.receiver.count;
  EXPECT_EQ(w.indices, (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
  // 4096 samples at 8192 per second: six intervals take three seconds of
  // sound. Loose bounds, only a wrong rate or a lost block falls outside.
  const qint64 span = w.receiver.millisecondsAt[6] - w.receiver.millisecondsAt[0];
  EXPECT_GT(span, 2500);
  EXPECT_LT(span, 4500);
}

// Through libpulse, and through libasound's pulse plugin to the same server:
// the same blocks, two a second, holding the tone.
TEST(AudioWaveInput, BlockHoldsTheTonePlayedIntoTheSink) {
  for (const char* input : {"pulse", "alsa:pulse"}) {
    SCOPED_TRACE(input);
    Window w(*ParseInputSpec(input));
    w.input->OpenWaveInput();
    ASSERT_TRUE(w.input->IsOpen());
    w.input->StartRecording();
    ASSERT_TRUE(w.WaitForBlocks(2, 5000));
    const Block silence = w.blocks[1];

    test::TonePlayer tone(1000.0, 100, 4.0);
    ASSERT_TRUE(tone.Started());
    ASSERT_TRUE(test::PumpUntil([&] { return TonedBlocks(w.blocks).size() >= 3; }, 8000));
    ExpectToneAtBin500(TonedBlocks(w.blocks));
    EXPECT_LE(test::MaxDeviation(silence), 1) << "the silent sink should give the zero line";
    const std::size_t n = w.receiver.millisecondsAt.size();
    const qint64 span = w.receiver.millisecondsAt[n - 1] - w.receiver.millisecondsAt[1];
    // Loose: a late delivery under load moves one end; only a wrong rate
    // (a block a second, four a second) falls outside.
    EXPECT_NEAR(static_cast<double>(span) / static_cast<double>(n - 2), 500.0, 150.0)
        << "two blocks a second";
  }
}

TEST(AudioWaveInput, StopAnnouncesOneMoreBlockAndStartContinuesWithTheOtherBuffer) {
  Window w;
  w.input->OpenWaveInput();
  w.input->StartRecording();
  ASSERT_TRUE(w.WaitForBlocks(2, 5000));
  test::Pump(200);  // part way into buffer 0
  ASSERT_EQ(w.receiver.count, 2);

  w.input->StopRecording();
  // The part-filled buffer is announced at once ...
  QCoreApplication::sendPostedEvents(&w.receiver, kBlockReadyEvent);
  EXPECT_EQ(w.receiver.count, 3);
  // ... and nothing after it.
  test::Pump(1500);
  ASSERT_EQ(w.receiver.count, 3);
  EXPECT_EQ(w.indices[2], 0);
  EXPECT_EQ(w.input->BufferIndex(), 1);

  const qint64 startedAt = w.receiver.clock.elapsed();
  w.input->StartRecording();
  ASSERT_TRUE(w.WaitForBlocks(5, 5000));
  EXPECT_EQ(w.indices, (std::vector<int>{0, 1, 0, 1, 0}));
  // The first block after Start is filled anew, not handed over at once.
  // It takes half a second of sound; samples that the server buffered just
  // before Start may shorten that, so the bar is far below it, and far above
  // the moment a stale buffer would come.
  EXPECT_GT(w.receiver.millisecondsAt[3] - startedAt, 100);
}

TEST(AudioWaveInput, StopKeepsTheOldTailOfThePartFilledBuffer) {
  Window w;
  w.input->OpenWaveInput();
  w.input->StartRecording();
  // A whole number of hertz would repeat every second, that is every second
  // block, and a buffer's new fill would look like its previous one.
  test::TonePlayer tone(1000.25, 100, 6.0);
  ASSERT_TRUE(tone.Started());
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        const std::size_t n = w.blocks.size();
        return n >= 2 && FullOfTone(w.blocks[n - 1]) && FullOfTone(w.blocks[n - 2]);
      },
      8000));
  const std::size_t n = w.blocks.size();
  const Block previousFill = w.blocks[n - 2];  // the same buffer, half a second ago
  test::Pump(150);
  w.input->StopRecording();
  QCoreApplication::sendPostedEvents(&w.receiver, kBlockReadyEvent);
  ASSERT_EQ(w.blocks.size(), n + 1);
  const Block& cut = w.blocks.back();

  // The block is whole: the samples recorded since the buffer was queued,
  // then, unchanged, the rest of its previous fill.
  std::size_t keptTail = 0;
  while (keptTail < cut.size() &&
         cut[cut.size() - 1 - keptTail] == previousFill[cut.size() - 1 - keptTail]) {
    ++keptTail;
  }
  // The capture hands samples on a fragment (up to 200 ms) at a time, so
  // the new part is whatever had arrived by the stop: some, never all.
  const std::size_t recorded = cut.size() - keptTail;
  EXPECT_GT(recorded, 0u) << "no new samples before the stop";
  EXPECT_GT(keptTail, 0u) << "nothing of the previous fill kept";
  EXPECT_GT(test::MaxDeviation(std::span<const std::uint8_t>(cut).first(recorded)), 60);
}

TEST(AudioWaveInput, CloseWhileRecordingAnnouncesNothingMoreAndJoinsTheCaptureThread) {
  enum class How { kClose, kStopThenClose, kDestroy };
  for (How how : {How::kClose, How::kStopThenClose, How::kDestroy}) {
    SCOPED_TRACE(static_cast<int>(how));
    Window w;
    w.input->OpenWaveInput();
    w.input->StartRecording();
    ASSERT_TRUE(w.WaitForBlocks(1, 5000));
    test::Pump(200);
    const int before = w.receiver.count;
    EXPECT_EQ(CaptureThreads(), 1);
    switch (how) {
      case How::kClose:
        w.input->CloseWaveInput();
        EXPECT_FALSE(w.input->IsOpen());
        break;
      case How::kStopThenClose:
        w.input->StopRecording();  // posts an announcement that is never handled
        w.input->CloseWaveInput();
        break;
      case How::kDestroy:
        w.input.reset();
        w.receiver.onBlock = nullptr;
        break;
    }
    EXPECT_TRUE(CaptureThreadGone());
    test::Pump(1200);
    EXPECT_EQ(w.receiver.count, before);
  }
}

TEST(AudioWaveInput, ReopenedInputStartsAgainWithBufferZero) {
  Window w;
  w.input->OpenWaveInput();
  w.input->StartRecording();
  ASSERT_TRUE(w.WaitForBlocks(1, 5000));
  w.input->CloseWaveInput();
  ASSERT_EQ(w.input->BufferIndex(), 1);

  w.input->OpenWaveInput();
  EXPECT_EQ(w.input->BufferIndex(), 0);
  w.input->StartRecording();
  ASSERT_TRUE(w.WaitForBlocks(3, 5000));
  EXPECT_EQ(w.indices, (std::vector<int>{0, 0, 1}));
}

// The input opened at its own format (the server's 44.1 kHz stereo, or
// 16-bit 48 kHz stereo through ALSA) and converted: the same blocks at the
// same pace, the same tone.
TEST(AudioWaveInDevice, ConvertsTheDevicesOwnFormatToTheRecordingFormat) {
  for (const char* input : {"pulse", "alsa:pulse"}) {
    SCOPED_TRACE(input);
    test::BlockReceiver receiver;
    WaveInDevice device(&receiver, *ParseInputSpec(input));
    ASSERT_TRUE(device.Open(WaveInDevice::FormatChoice::kDeviceFormat));

    std::array<Block, 2> buffers{};
    std::vector<Block> blocks;
    int next = 0;
    receiver.onBlock = [&] {
      Block& b = buffers[static_cast<std::size_t>(next)];
      EXPECT_FALSE(device.IsQueued(b.data()));
      blocks.push_back(b);
      device.AddBuffer(b);
      next = 1 - next;
    };
    ASSERT_TRUE(device.AddBuffer(buffers[0]));
    ASSERT_TRUE(device.AddBuffer(buffers[1]));
    device.Start();

    test::TonePlayer tone(1000.0, 100, 5.0);
    ASSERT_TRUE(tone.Started());
    ASSERT_TRUE(test::PumpUntil([&] { return blocks.size() >= 7; }, 10000));
    const qint64 span = receiver.millisecondsAt[6] - receiver.millisecondsAt[0];
    EXPECT_GT(span, 2500);
    EXPECT_LT(span, 4500);
    ExpectToneAtBin500(TonedBlocks(blocks));
    EXPECT_TRUE(device.IsConverting());
    device.Close();
  }
}

// A whole process, as the window would run it (auto input), with a working
// server and with none at all: with none, one line says why and that it
// keeps trying.
TEST(AudioWaveInput, WithoutASoundServerNoBlockEverArrivesAndOneLineSaysWhy) {
  QTemporaryDir emptyRuntime;
  ASSERT_TRUE(emptyRuntime.isValid());
  struct Case {
    const char* name;
    bool serverThere;
  };
  for (const Case c : {Case{"server", true}, Case{"no server", false}}) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!c.serverThere) {
      env.insert("XDG_RUNTIME_DIR", emptyRuntime.path());
      env.insert("PULSE_SERVER", "unix:" + emptyRuntime.path() + "/no-such-socket");
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(ORVAKE_AUDIO_PROBE, {"2000"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    const QStringList outLines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString out = outLines.filter(QRegularExpression("^blocks ")).join("");
    const QStringList errLines =
        QString::fromUtf8(probe.readAllStandardError())
            .split('\n', Qt::SkipEmptyParts)
            .filter(QRegularExpression("^orvake: no sound input device could be opened \\(.+\\); "
                                       "retrying$"));
    if (c.serverThere) {
      EXPECT_TRUE(out == "blocks 3" || out == "blocks 4" || out == "blocks 5") << out.toStdString();
      EXPECT_EQ(errLines.size(), 0);
    } else {
      EXPECT_EQ(out, "blocks 0");
      EXPECT_EQ(errLines.size(), 1) << errLines.join("\n").toStdString();
    }
  }
}

}  // namespace
}  // namespace orvake
