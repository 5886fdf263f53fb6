// Losing the sound input and getting it back, watched on a whole probe
// process (tests/audio/AudioProbe.cpp) recording from a PulseAudio server
// of the test's own, which the test kills, restarts, hangs or cuts off.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ProbeSupport.h"

namespace orvake {
namespace {

using test::OwnServer;
using test::Probe;
using test::Sleep;

const QString kLost = "orvake: sound input lost (";
const QString kBack = "orvake: sound input back after 0:00:";

// Each way of losing the input, through each back-end: one lost line, then
// blocks again after the input's return, then one back line.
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
    // A generous time, ended once the lines are in: a restart under load
    // may take seconds, and the probe must still be recording by then.
    Probe probe(server.Environment(), c.input, 90000, {"--until-stdin-closes"});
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
    EXPECT_TRUE(probe.WaitFor("status lost", 0, 15000));
    EXPECT_TRUE(probe.WaitFor("block", blocksBefore, 30000)) << "no block after the return";
    EXPECT_TRUE(probe.WaitFor("status back", 0, 5000));
    probe.Stop();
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
    Probe probe(server.Environment(), "pulse", resumed ? 90000 : 16000, {"--until-stdin-closes"});
    ASSERT_TRUE(probe.WaitFor("block", 2, 8000));
    ASSERT_TRUE(server.Script("pause"));
    QElapsedTimer hung;
    hung.start();
    const int blocksBefore = probe.Count("block");
    // No sound for 5 s while recording is a loss.
    EXPECT_TRUE(probe.WaitFor("status lost", 0, 8000));
    qint64 hungMs = 0;
    if (resumed) {
      Sleep(3000);  // a reconnection attempt meets the hung server
      ASSERT_TRUE(server.Script("resume"));
      hungMs = hung.elapsed();
      EXPECT_TRUE(probe.WaitFor("block", blocksBefore, 30000)) << "no block after SIGCONT";
      EXPECT_TRUE(probe.WaitFor("status back", 0, 5000));
      probe.Stop();
    }
    ASSERT_TRUE(probe.Finish(30000));
    if (!resumed) {
      server.Script("resume");  // so that stop can end it
    }
    ASSERT_TRUE(probe.Figure("max-gap-ms").has_value());
    EXPECT_LE(*probe.Figure("max-gap-ms"), 1000);
    EXPECT_LT(*probe.Figure("close-ms"), 5000);
    EXPECT_EQ(probe.ErrLines(kLost), 1) << probe.Err().toStdString();
    EXPECT_EQ(probe.ErrLines(kBack), resumed ? 1 : 0) << probe.Err().toStdString();
    if (resumed) {
      // The time away counts from the last block before the hang, so it is
      // at least as long as the hang itself.
      const QRegularExpression back("back after 0:(\\d\\d):(\\d\\d)");
      const auto m = back.match(probe.Err());
      ASSERT_TRUE(m.hasMatch()) << probe.Err().toStdString();
      const int seconds = m.captured(1).toInt() * 60 + m.captured(2).toInt();
      EXPECT_GE(seconds, hungMs / 1000) << probe.Err().toStdString();
    }
  }
}

}  // namespace
}  // namespace orvake
