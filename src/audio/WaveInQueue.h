#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace orvake {

// The input device's queue of sample buffers, kept exactly as a wave-input
// driver keeps it:
//  - buffers are filled strictly in the order in which they were added, the
//    head first, each to its full length before the next one is begun;
//  - every filled buffer leaves the queue and is announced once, in queue
//    order;
//  - Stop announces the buffer being filled at once, whatever it holds so
//    far (its tail keeps what its previous fill left there); empty buffers
//    behind it stay queued;
//  - Reset stops and announces every queued buffer;
//  - samples that arrive while not recording, or while no buffer is queued,
//    are lost.
//
// A queued buffer belongs to the queue: its owner must not touch it until it
// has been announced. Every member is thread-safe; the capture thread writes
// while the window's thread adds, stops and resets. The announcement runs
// under the queue's lock, so announcements from both threads stay in queue
// order; it must not call back into the queue.
class WaveInQueue {
 public:
  // At most this many buffers are queued at once.
  static constexpr std::size_t kCapacity = 4;

  // Called once per announced buffer with the buffer and the number of new
  // bytes recorded into it (its full length unless Stop or Reset cut it).
  using Announce = std::function<void(std::span<std::uint8_t> buffer, std::size_t bytesRecorded)>;

  explicit WaveInQueue(Announce announce);

  // Appends a buffer to the queue. False, and nothing queued, when the
  // buffer is empty, is already queued, or the queue is full.
  bool Add(std::span<std::uint8_t> buffer);
  // True while the buffer starting at `data` is queued.
  bool IsQueued(const std::uint8_t* data) const;
  std::size_t QueuedCount() const;

  void Start();
  bool Recording() const;
  // Stops recording. If recording was on and a buffer is queued, the head
  // buffer is announced with what it holds, even if nothing new yet: a stop
  // always returns exactly one buffer.
  void Stop();
  // Stops recording and announces every queued buffer, head first.
  void Reset();

  // Records samples into the queued buffers in order.
  void Write(std::span<const std::uint8_t> samples);
  // As Write, but never loses a sample for want of a buffer: waits until the
  // owner queues one (and, with `waitForRecording`, until recording is on)
  // for as long as it takes, unless `stop` is set. For inputs that can be
  // read at any speed (a file on standard input). True when all went in.
  bool WriteAll(std::span<const std::uint8_t> samples, bool waitForRecording,
                const std::atomic<bool>& stop);

 private:
  struct Entry {
    std::span<std::uint8_t> buffer;
    std::size_t filled = 0;
  };

  void AnnounceHeadLocked();
  // Copies what fits into the head buffer, announcing it when full; returns
  // what is left of `samples`.
  std::span<const std::uint8_t> FillHeadLocked(std::span<const std::uint8_t> samples);

  Announce announce_;
  mutable std::mutex mutex_;
  std::array<Entry, kCapacity> entries_{};  // ring, head at head_
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool recording_ = false;
  std::condition_variable changed_;  // a buffer added, recording started
};

}  // namespace orvake
