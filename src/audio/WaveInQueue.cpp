/*
 * Keeps the owner's buffers in a small ring that the capture side fills from the head, while the
 * owner's side adds, stops and resets. Add appends behind the last entry; Write and WriteAll copy
 * samples into the head, and a full head is taken out and announced. One mutex guards the ring and
 * the recording flag, and announcements run with it held. Members ending in Locked expect the
 * caller to hold it.
 */
#include "audio/WaveInQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvake {

WaveInQueue::WaveInQueue(Announce announce) : announce_(std::move(announce)) {}

bool WaveInQueue::Add(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) {
    return false;
  }
  std::lock_guard lock(mutex_);
  if (count_ == kCapacity) {
    return false;
  }
  // A buffer counts as the same if it starts at the same address, whatever its length.
  for (std::size_t k = 0; k < count_; ++k) {
    if (entries_[(head_ + k) % kCapacity].buffer.data() == buffer.data()) {
      return false;
    }
  }
  // The free slot wraps round the ring: with head_ 3 and count_ 2 it is (3 + 2) % 4 = 1.
  entries_[(head_ + count_) % kCapacity] = Entry{buffer, 0};
  ++count_;
  changed_.notify_all();
  return true;
}

bool WaveInQueue::IsQueued(const std::uint8_t* data) const {
  std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < count_; ++k) {
    if (entries_[(head_ + k) % kCapacity].buffer.data() == data) {
      return true;
    }
  }
  return false;
}

std::size_t WaveInQueue::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void WaveInQueue::Start() {
  std::lock_guard lock(mutex_);
  recording_ = true;
  changed_.notify_all();
}

bool WaveInQueue::Recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

void WaveInQueue::Stop() {
  std::lock_guard lock(mutex_);
  // Clearing the flag and reading its old value together makes a second Stop announce nothing.
  const bool wasRecording = std::exchange(recording_, false);
  if (wasRecording && count_ > 0) {
    AnnounceHeadLocked();
  }
}

void WaveInQueue::Reset() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  while (count_ > 0) {
    AnnounceHeadLocked();
  }
}

void WaveInQueue::Write(std::span<const std::uint8_t> samples) {
  std::lock_guard lock(mutex_);
  if (!recording_) {
    return;
  }
  while (!samples.empty() && count_ > 0) {
    samples = FillHeadLocked(samples);
  }
  // Whatever is left arrived with no buffer queued: lost.
}

std::span<const std::uint8_t> WaveInQueue::FillHeadLocked(std::span<const std::uint8_t> samples) {
  Entry& head = entries_[head_];
  // With 4000 of 4096 bytes filled and 200 samples given, 96 go in here and 104 are returned for
  // the next head.
  const std::size_t n = std::min(samples.size(), head.buffer.size() - head.filled);
  std::memcpy(head.buffer.data() + head.filled, samples.data(), n);
  head.filled += n;
  if (head.filled == head.buffer.size()) {
    AnnounceHeadLocked();
  }
  return samples.subspan(n);
}

bool WaveInQueue::WriteAll(std::span<const std::uint8_t> samples, bool waitForRecording,
                           const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  while (!samples.empty()) {
    if (stop) {
      return false;
    }
    if (!recording_ && !waitForRecording) {
      return false;  // not recording: lost, as with Write
    }
    // Waiting releases the mutex, so Add and Start can get in; the loop then checks every
    // condition again.
    if (!recording_ || count_ == 0) {
      // The stop flag has no wake-up of its own: look at it now and then.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    samples = FillHeadLocked(samples);
  }
  return true;
}

void WaveInQueue::AnnounceHeadLocked() {
  // The entry is copied out because its slot is cleared before the announcement.
  const Entry done = entries_[head_];
  entries_[head_] = Entry{};
  head_ = (head_ + 1) % kCapacity;
  --count_;
  if (announce_) {
    announce_(done.buffer, done.filled);
  }
}

}  // namespace orvake
