#include "audio/WaveInQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvake {
namespace {

// Records every announcement: which buffer, how many new bytes.
struct Announcements {
  struct Entry {
    const std::uint8_t* buffer;
    std::size_t bytesRecorded;
  };
  std::vector<Entry> entries;
  WaveInQueue::Announce Callback() {
    return [this](std::span<std::uint8_t> buffer, std::size_t n) {
      entries.push_back({buffer.data(), n});
    };
  }
};

// Two small buffers standing for the two 4096-byte ones; the queue's rules do
// not depend on the size.
class AudioWaveInQueue : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = 8;

  std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
  }

  std::array<std::uint8_t, kSize> a_{};
  std::array<std::uint8_t, kSize> b_{};
  Announcements seen_;
  WaveInQueue queue_{seen_.Callback()};
};

TEST_F(AudioWaveInQueue, FillsBuffersStrictlyInQueueOrderAndAnnouncesEachOnce) {
  ASSERT_TRUE(queue_.Add(a_));
  ASSERT_TRUE(queue_.Add(b_));
  queue_.Start();
  // Pieces that straddle the buffer boundary.
  const auto samples = Ramp(2 * kSize, 1);
  queue_.Write(std::span(samples).first(5));
  EXPECT_TRUE(seen_.entries.empty());
  queue_.Write(std::span(samples).subspan(5, 6));
  ASSERT_EQ(seen_.entries.size(), 1u);
  EXPECT_EQ(seen_.entries[0].buffer, a_.data());
  EXPECT_EQ(seen_.entries[0].bytesRecorded, kSize);
  queue_.Write(std::span(samples).subspan(11));
  ASSERT_EQ(seen_.entries.size(), 2u);
  EXPECT_EQ(seen_.entries[1].buffer, b_.data());

  EXPECT_TRUE(std::equal(a_.begin(), a_.end(), samples.begin()));
  EXPECT_TRUE(std::equal(b_.begin(), b_.end(), samples.begin() + kSize));
  EXPECT_EQ(queue_.QueuedCount(), 0u);
}

TEST_F(AudioWaveInQueue, SamplesWithNoBufferQueuedAreLost) {
  ASSERT_TRUE(queue_.Add(a_));
  queue_.Start();
  const auto first = Ramp(kSize + 3, 1);  // 3 samples too many: nowhere to go
  queue_.Write(first);
  ASSERT_EQ(seen_.entries.size(), 1u);
  queue_.Write(Ramp(4, 100));  // still nothing queued: lost

  ASSERT_TRUE(queue_.Add(a_));  // the recycled buffer comes back
  const auto next = Ramp(kSize, 50);
  queue_.Write(next);
  ASSERT_EQ(seen_.entries.size(), 2u);
  // The buffer holds the samples that came after it was queued, from its
  // first byte on: nothing lost is carried over.
  EXPECT_TRUE(std::equal(a_.begin(), a_.end(), next.begin()));
}

TEST_F(AudioWaveInQueue, SamplesBeforeStartOrAfterStopAreNotRecorded) {
  ASSERT_TRUE(queue_.Add(a_));
  ASSERT_TRUE(queue_.Add(b_));
  queue_.Write(Ramp(2 * kSize, 1));  // not started
  EXPECT_TRUE(seen_.entries.empty());
  EXPECT_EQ(a_, (std::array<std::uint8_t, kSize>{}));

  queue_.Start();
  queue_.Write(Ramp(3, 1));
  queue_.Stop();
  seen_.entries.clear();
  queue_.Write(Ramp(2 * kSize, 1));  // stopped
  EXPECT_TRUE(seen_.entries.empty());
  EXPECT_EQ(b_, (std::array<std::uint8_t, kSize>{}));
}

TEST_F(AudioWaveInQueue, StopAnnouncesThePartFilledBufferKeepingItsOldTail) {
  a_.fill(0xEE);  // what the buffer held from its previous fill
  ASSERT_TRUE(queue_.Add(a_));
  ASSERT_TRUE(queue_.Add(b_));
  queue_.Start();
  queue_.Write(Ramp(3, 1));
  queue_.Stop();

  ASSERT_EQ(seen_.entries.size(), 1u);
  EXPECT_EQ(seen_.entries[0].buffer, a_.data());
  EXPECT_EQ(seen_.entries[0].bytesRecorded, 3u);
  EXPECT_EQ(a_, (std::array<std::uint8_t, kSize>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  // The empty buffer behind it stays queued, and is filled next after Start.
  EXPECT_TRUE(queue_.IsQueued(b_.data()));
  EXPECT_FALSE(queue_.IsQueued(a_.data()));

  queue_.Start();
  queue_.Write(Ramp(kSize, 20));
  ASSERT_EQ(seen_.entries.size(), 2u);
  EXPECT_EQ(seen_.entries[1].buffer, b_.data());
}

TEST_F(AudioWaveInQueue, StopAnnouncesExactlyOneBufferOnlyWhileRecording) {
  struct Case {
    const char* name;
    bool started;
    std::size_t queued;
    std::size_t written;
    std::size_t expectAnnounced;
  };
  const Case cases[] = {
      {"recording, head half full", true, 2, 3, 1},
      {"recording, head not begun yet", true, 2, 0, 1},
      {"recording, head just completed", true, 2, kSize, 2},  // the full one, then the next
      {"recording, nothing queued", true, 0, 0, 0},
      {"never started", false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Announcements seen;
    WaveInQueue queue(seen.Callback());
    std::array<std::uint8_t, kSize> x{};
    std::array<std::uint8_t, kSize> y{};
    if (c.queued > 0) {
      queue.Add(x);
    }
    if (c.queued > 1) {
      queue.Add(y);
    }
    if (c.started) {
      queue.Start();
    }
    queue.Write(Ramp(c.written, 1));
    queue.Stop();
    EXPECT_EQ(seen.entries.size(), c.expectAnnounced);
    EXPECT_FALSE(queue.Recording());
    // A second Stop never announces anything.
    queue.Stop();
    EXPECT_EQ(seen.entries.size(), c.expectAnnounced);
  }
}

TEST_F(AudioWaveInQueue, ResetAnnouncesEveryQueuedBufferHeadFirst) {
  ASSERT_TRUE(queue_.Add(a_));
  ASSERT_TRUE(queue_.Add(b_));
  queue_.Start();
  queue_.Write(Ramp(2, 1));
  queue_.Reset();
  ASSERT_EQ(seen_.entries.size(), 2u);
  EXPECT_EQ(seen_.entries[0].buffer, a_.data());
  EXPECT_EQ(seen_.entries[0].bytesRecorded, 2u);
  EXPECT_EQ(seen_.entries[1].buffer, b_.data());
  EXPECT_EQ(seen_.entries[1].bytesRecorded, 0u);
  EXPECT_EQ(queue_.QueuedCount(), 0u);
  EXPECT_FALSE(queue_.Recording());
}

TEST_F(AudioWaveInQueue, RefusesEmptyDuplicateAndOverfullBuffers) {
  EXPECT_FALSE(queue_.Add({}));
  ASSERT_TRUE(queue_.Add(a_));
  EXPECT_FALSE(queue_.Add(a_)) << "a buffer queued twice would be announced twice";
  std::array<std::array<std::uint8_t, kSize>, WaveInQueue::kCapacity> more{};
  std::size_t added = 1;
  for (auto& m : more) {
    added += queue_.Add(m) ? 1 : 0;
  }
  EXPECT_EQ(added, WaveInQueue::kCapacity);
  EXPECT_EQ(queue_.QueuedCount(), WaveInQueue::kCapacity);
}

// A reader that may go at any speed waits for the owner's next buffer
// instead of losing samples; told to stop, it gives up.
TEST_F(AudioWaveInQueue, WriteAllWaitsForTheNextBufferInsteadOfLosing) {
  std::atomic<bool> stop{false};
  ASSERT_TRUE(queue_.Add(a_));
  queue_.Start();
  const auto samples = Ramp(2 * kSize, 1);
  std::thread writer([&] { EXPECT_TRUE(queue_.WriteAll(samples, false, stop)); });
  // The writer fills a_ and then waits; a_ comes back only once announced.
  while (seen_.entries.empty()) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(queue_.Add(b_));
  writer.join();
  ASSERT_EQ(seen_.entries.size(), 2u);
  EXPECT_TRUE(std::equal(a_.begin(), a_.end(), samples.begin()));
  EXPECT_TRUE(std::equal(b_.begin(), b_.end(), samples.begin() + kSize));

  // Nothing queued: only the stop flag ends the wait.
  std::thread stuck([&] { EXPECT_FALSE(queue_.WriteAll(samples, false, stop)); });
  stop = true;
  stuck.join();

  // Not recording: lost at once, unless asked to wait for recording.
  queue_.Stop();
  stop = false;
  EXPECT_FALSE(queue_.WriteAll(samples, false, stop));
  ASSERT_TRUE(queue_.Add(a_));
  std::thread waiting(
      [&] { EXPECT_TRUE(queue_.WriteAll(std::span(samples).first(kSize), true, stop)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen_.entries.size(), 2u);
  queue_.Start();
  waiting.join();
  EXPECT_EQ(seen_.entries.size(), 3u);
}

}  // namespace
}  // namespace orvake
