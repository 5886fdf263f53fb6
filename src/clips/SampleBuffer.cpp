/*
 * Cuts clips out of a running sample stream by giving each sample a stream index that keeps
 * counting across breaks. Block records tie indices to instants, so an echo's times become an
 * index range, which is filled from the kept sound at once and from later blocks as they arrive.
 * Finished clips gather in a list until they are taken. A jump in the block times closes the open
 * clips and drops the kept sound.
 */
#include "clips/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace orvake::clips {

namespace {

using std::chrono::nanoseconds;

// One sample lasts 1e9 / 8192 = 1953125 / 16 ns.
constexpr std::int64_t kPeriodNumerator = 1953125;
constexpr std::int64_t kPeriodDenominator = 16;
constexpr std::int64_t kSecondSamples = kClipRateHz;

// a / b rounded to the nearest integer, halves away from zero; b > 0.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
  // Division truncates toward zero, so the sign is handled apart: 7 / 2 gives 4 and -7 / 2 gives
  // -4.
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

std::int64_t Samples(std::chrono::seconds s) {
  return s.count() * kSecondSamples;
}

}  // namespace

Instant SampleInstant(Instant first, std::int64_t samples) {
  // The exact fraction keeps rounding from adding up: 1 sample gives 122070 ns, 8192 samples
  // exactly 1000000000 ns.
  return first + nanoseconds(RoundDiv(samples * kPeriodNumerator, kPeriodDenominator));
}

// Needs at least one block. An instant before the first block gives a negative offset and so an
// index below that block's.
std::int64_t SampleBuffer::IndexAt(Instant t) const {
  // The last block that began at or before `t`; the first one for earlier.
  auto block = std::upper_bound(blocks_.begin(), blocks_.end(), t,
                                [](Instant v, const auto& b) { return v < b.second; });
  if (block != blocks_.begin()) {
    --block;
  }
  const std::int64_t ns = std::chrono::duration_cast<nanoseconds>(t - block->second).count();
  return block->first + RoundDiv(ns * kPeriodDenominator, kPeriodNumerator);
}

void SampleBuffer::Push(std::span<const std::uint8_t> samples, Instant firstSample) {
  if (samples.empty()) {
    return;
  }
  if (!blocks_.empty()) {
    const auto& last = blocks_.back();
    // Measured from the last block's own instant, so small clock drift is absorbed block by block
    // and does not add up to a break.
    const Instant expected = SampleInstant(last.second, pushed_ - last.first);
    const auto off = firstSample > expected ? firstSample - expected : expected - firstSample;
    if (off > kBreakTolerance) {
      Break();
    }
  }
  blocks_.emplace_back(pushed_, firstSample);
  kept_.insert(kept_.end(), samples.begin(), samples.end());
  pushed_ += static_cast<std::int64_t>(samples.size());
  // Clips take the new samples before the trimming below, so even a block longer than the kept
  // sound reaches them whole.
  for (Pending& p : pending_) {
    Fill(p);
  }
  // Only the front is closed, which keeps clips in the order their echoes were opened; a complete
  // clip waits behind an unfinished one.
  while (!pending_.empty() && pending_.front().end &&
         pending_.front().fromIndex + static_cast<std::int64_t>(pending_.front().samples.size()) >=
             pending_.front().toIndex) {
    Close(pending_.front());
    pending_.pop_front();
  }
  const auto keep = static_cast<std::size_t>(Samples(kKeptSound));
  if (kept_.size() > keep) {
    const std::size_t drop = kept_.size() - keep;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptFrom_ += static_cast<std::int64_t>(drop);
  }
  // A block goes only once the next one covers keptFrom_: with blocks at 0, 4096 and 8192 and
  // keptFrom_ 5000, the one at 4096 stays.
  while (blocks_.size() > 1 && blocks_[1].first <= keptFrom_) {
    blocks_.pop_front();
  }
}

void SampleBuffer::Open(Instant start) {
  Pending p;
  p.start = start;
  const std::int64_t startIndex = IndexAt(start);
  p.fromIndex = startIndex - Samples(kBefore);
  if (p.fromIndex < keptFrom_) {
    p.fromIndex = keptFrom_;
    p.cut = true;
  }
  // Provisional end for the longest echo, 62 s or 507904 samples past the start; EchoEnded() can
  // only lower it.
  p.toIndex = startIndex + Samples(kLongestEcho + kAfter);
  auto block = std::upper_bound(blocks_.begin(), blocks_.end(), p.fromIndex,
                                [](std::int64_t v, const auto& b) { return v < b.first; });
  --block;  // blocks_.front() holds keptFrom_, so one begins at or before
  p.firstSample = SampleInstant(block->second, p.fromIndex - block->first);
  Fill(p);
  pending_.push_back(std::move(p));
}

void SampleBuffer::Fill(Pending& p) {
  const std::int64_t have = p.fromIndex + static_cast<std::int64_t>(p.samples.size());
  const std::int64_t upTo = std::min(pushed_, p.toIndex);
  // Nothing is copied when the next sample needed has already been dropped, as appending later
  // ones would leave a hole in the clip.
  if (have >= upTo || have < keptFrom_) {
    return;
  }
  const auto from = kept_.begin() + (have - keptFrom_);
  p.samples.insert(p.samples.end(), from, from + (upTo - have));
}

void SampleBuffer::EchoBegan(Instant start) {
  if (blocks_.empty()) {
    return;  // no sound to clip
  }
  Open(start);
}

void SampleBuffer::EchoEnded(Instant start, Instant end) {
  if (blocks_.empty()) {
    return;
  }
  auto p = std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& q) { return q.start == start && !q.end; });
  if (p == pending_.end()) {
    Open(start);
    p = pending_.end() - 1;
  }
  p->end = end;
  p->toIndex = std::min(p->toIndex, IndexAt(end) + Samples(kAfter));
  // An end before the clip's first sample gives an empty clip instead of a negative length in the
  // cast below.
  p->toIndex = std::max(p->toIndex, p->fromIndex);
  const auto length = static_cast<std::size_t>(p->toIndex - p->fromIndex);
  if (p->samples.size() > length) {
    p->samples.resize(length);
  }
  // The sound past the end may already have arrived, so the clip can be complete without another
  // Push().
  while (!pending_.empty() && pending_.front().end &&
         pending_.front().fromIndex + static_cast<std::int64_t>(pending_.front().samples.size()) >=
             pending_.front().toIndex) {
    Close(pending_.front());
    pending_.pop_front();
  }
}

void SampleBuffer::Close(Pending& p) {
  Clip clip;
  clip.echoStart = p.start;
  clip.echoEnd =
      p.end ? *p.end : SampleInstant(p.firstSample, static_cast<std::int64_t>(p.samples.size()));
  clip.firstSample = p.firstSample;
  // Worked out before the samples are moved away, since it needs their count.
  clip.cut =
      p.cut || p.fromIndex + static_cast<std::int64_t>(p.samples.size()) < p.toIndex || !p.end;
  clip.samples = std::move(p.samples);
  done_.push_back(std::move(clip));
}

void SampleBuffer::Break() {
  for (Pending& p : pending_) {
    p.cut = true;
    Close(p);
  }
  pending_.clear();
  kept_.clear();
  blocks_.clear();
  // The next block is recorded at pushed_, so the first kept sample and the first block again
  // share one index.
  keptFrom_ = pushed_;
}

std::vector<Clip> SampleBuffer::TakeClips() {
  std::vector<Clip> out;
  out.swap(done_);
  return out;
}

std::vector<Clip> SampleBuffer::Finish() {
  for (Pending& p : pending_) {
    Close(p);
  }
  pending_.clear();
  return TakeClips();
}

}  // namespace orvake::clips
