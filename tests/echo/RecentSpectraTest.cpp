// The last blocks' spectra as a sink keeps them to look around an echo.

#include "echo/RecentSpectra.h"

#include <gtest/gtest.h>

#include "echo/EchoFanOut.h"

namespace orvake {
namespace {

// Keeps the spectra, and at each echo's end the levels of its blocks and of
// one block on either side.
class AroundEchoes final : public EchoSink {
 public:
  explicit AroundEchoes(std::size_t capacity) : recent_(capacity) {}
  void OnBlock(const BlockEvent& block) override { recent_.Add(block); }
  void OnEchoEnded(const EchoEndedEvent& ended) override {
    std::vector<int> levels;
    for (std::int64_t i = ended.firstBlock - 1; i <= ended.firstBlock + 2 * ended.echo.seconds;
         ++i) {
      const BlockSpectrum* s = recent_.Find(i);
      levels.push_back(s != nullptr ? s->level : -1);
    }
    echoes.push_back(levels);
  }
  std::vector<std::vector<int>> echoes;
  RecentSpectra recent_;
};

// Blocks whose level is their index; a loud second every ten, each of two
// seconds. With room for eight blocks, an echo's own blocks and its
// neighbours are all found, the block after it (its ending second's first
// block) too; with room for three, only the last three blocks are left.
TEST(RecentSpectra, FindsTheBlocksOfAnEchoWhenItEnds) {
  for (const auto& [capacity, first] : std::vector<std::pair<std::size_t, std::vector<int>>>{
           {8, {5, 6, 7, 8, 9, 10}}, {3, {-1, -1, -1, -1, 9, 10}}}) {
    AroundEchoes sink(capacity);
    EchoFanOut fan;
    fan.Add(sink);
    const TimePoint t0{};
    for (int k = 0; k < 40; k += 2) {
      for (int b = k; b < k + 2; ++b) {
        const BlockSpectrum s{b, {}};
        fan.Block(BlockEvent{0, {}, t0 + b * kBlockDuration, &s});
      }
      DetectorReading r;
      const int second = k / 2;
      r.aboveThreshold = second % 10 == 3 || second % 10 == 4;
      r.counted = second % 10 == 3;
      fan.Second(r, t0 + (k + 2) * kBlockDuration);
    }
    ASSERT_EQ(sink.echoes.size(), 2u) << capacity;
    EXPECT_EQ(sink.echoes[0], first) << capacity;
  }
}

TEST(RecentSpectra, KeepsNothingBeyondWhatWasTold) {
  RecentSpectra recent(4);
  EXPECT_EQ(recent.Find(0), nullptr);
  const BlockSpectrum s{42, {}};
  recent.Add(BlockEvent{5, {}, {}, &s});
  EXPECT_EQ(recent.First(), 5);
  ASSERT_NE(recent.Find(5), nullptr);
  EXPECT_EQ(recent.Find(5)->level, 42);
  EXPECT_EQ(recent.Find(4), nullptr);
  EXPECT_EQ(recent.Find(6), nullptr);
}

}  // namespace
}  // namespace orvake
