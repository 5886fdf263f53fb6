// The station core on the real road: the start-up order both programs share,
// and each block told to the sinks before the road judges it.

#include "station/StationCore.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/RoadFixture.h"
#include "settings/SettingCell.h"

namespace orvake {
namespace {

using namespace std::chrono_literals;
using testing::RecordingBar;
using testing::RecordingText;
using testing::ToneBlock;

// Records the order of what the sinks and the observer hear.
struct Order final : EchoSink, RoadObserver {
  std::vector<std::string> log;
  std::vector<const std::uint8_t*> samples;
  std::vector<TimePoint> firsts;
  std::vector<std::int32_t> levels;
  std::vector<TimePoint> seconds;
  void OnBlock(const BlockEvent& b) override {
    log.push_back("block");
    samples.push_back(b.samples.data());
    firsts.push_back(b.firstSample);
    levels.push_back(b.spectrum->level);
  }
  void OnSecond(const SecondEvent& s) override {
    log.push_back(std::string("second") + (s.reading.counted ? " counted" : ""));
    seconds.push_back(s.instant);
  }
  void OnEchoBegan(const EchoBeganEvent&) override { log.push_back("began"); }
  void OnEchoEnded(const EchoEndedEvent& e) override {
    log.push_back("ended " + std::to_string(e.echo.seconds) + "s" +
                  (e.observationEnded ? " at the end" : ""));
  }
  void OnDetector(const DetectorReading&) override { log.push_back("observer"); }
};

class StationCoreTest : public ::testing::Test {
 protected:
  StationCoreTest() : core(canvas, StationSettings(gain, f1, f2), bar, text, clock) {
    clock.SetLocal({2024, 3, 15, 12, 3, 10});
  }

  Canvas canvas;
  SettingCell gain{1, 100, 15};
  SettingCell f1{565, 1200, 1000};
  SettingCell f2{565, 1200, 800};
  RecordingBar bar;
  RecordingText text;
  ManualClock clock;
  StationCore core;
};

// Settings first, then the scales, then the header: a header that cannot be
// read ends the start-up with the scales drawn (as the window shows them)
// and no prefix set.
TEST_F(StationCoreTest, StartUpDrawsTheScalesBeforeTheHeaderIsRead) {
  std::vector<std::string> steps;
  StationCore::StartUpSteps failing{[&] { steps.push_back("settings"); },
                                    [&]() -> StationHeader {
                                      steps.push_back("header");
                                      throw std::runtime_error("Header.txt: no such file");
                                    }};
  EXPECT_THROW(core.StartUp(failing), std::runtime_error);
  EXPECT_EQ(steps, (std::vector<std::string>{"settings", "header"}));

  Canvas scalesOnly;
  ManualClock other;
  StationCore reference(scalesOnly, StationSettings(gain, f1, f2), bar, text, other);
  reference.Road().DrawScales();
  EXPECT_EQ(canvas.Image(), scalesOnly.Image());
  EXPECT_EQ(core.Road().FilePrefix(), "");

  core.StartUp({[] {}, [] { return StationHeader{"ID_", {"ONE", "2", "3", "4", "5"}}; }});
  reference.Road().DrawHeader({"ONE", "2", "3", "4", "5"});
  reference.Road().SetFilePrefix("ID_");
  EXPECT_EQ(core.Road().FilePrefix(), "ID_");
  EXPECT_EQ(canvas.Image(), scalesOnly.Image());
}

// Each block reaches the sinks with its own samples, the instant of its first
// sample and the spectrum the road then draws; the second it completes is
// judged at the block's end, told to the sinks (the echo it began first)
// and then to the observer. The end of the observation ends the echo.
TEST_F(StationCoreTest, SinksHearEachBlockBeforeTheRoadJudgesIt) {
  Order order;
  core.AddSink(order);
  core.SetObserver(&order);
  // A sink the core keeps hears the same events, after the ones added before.
  auto kept = std::make_unique<Order>();
  const Order& keptOrder = *kept;
  core.AddSink(std::move(kept));
  core.StartUp({[] {}, [] { return StationHeader{}; }});
  core.StartChart();
  const std::vector<std::uint8_t> quiet(kBlockSamples, 128);
  const std::vector<std::uint8_t> loud = ToneBlock(450, 100.0);  // 900 Hz, in the band
  const TimePoint t0 = clock.Now();
  const std::vector<const std::vector<std::uint8_t>*> blocks = {&quiet, &quiet, &loud, &loud};
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    clock.Advance(500ms);
    core.OnBlock(*blocks[k], clock.Now() - kBlockDuration);
    EXPECT_EQ(order.levels.back(), core.Road().Level()) << "block " << k;
  }
  core.Finish(clock.Now());
  EXPECT_EQ(order.log, (std::vector<std::string>{"block", "block", "second", "observer", "block",
                                                 "block", "began", "second counted", "observer",
                                                 "ended 1s at the end"}));
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(order.samples[k], blocks[k]->data());
    EXPECT_EQ(order.firsts[k], t0 + static_cast<int>(k) * 500ms);
  }
  EXPECT_EQ(order.seconds, (std::vector<TimePoint>{t0 + 1s, t0 + 2s}));
  std::vector<std::string> sinkEvents = order.log;
  std::erase(sinkEvents, "observer");
  EXPECT_EQ(keptOrder.log, sinkEvents);
  EXPECT_FALSE(core.RunningEcho().has_value());
}

}  // namespace
}  // namespace orvake

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
