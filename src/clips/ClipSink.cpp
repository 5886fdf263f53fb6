#include "clips/ClipSink.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "clips/ClipPicture.h"
#include "clips/OnsetEstimator.h"

namespace orvake::clips {

namespace {

// A block more than this away from where the sample count puts it follows
// no other (samples were lost, the clock was set).
constexpr std::chrono::milliseconds kResync{1000};
// How far a block that came earlier than the count moves the count's anchor
// at once: less than the buffer's break tolerance.
constexpr std::chrono::milliseconds kAnchorStep{40};
static_assert(kAnchorStep < kBreakTolerance);

// "2027-01-04 12:29:48": the echo's logged start, which names its clip.
std::string EchoName(Instant start) {
  std::string utc = UtcMicros(start).substr(0, 19);
  utc[10] = ' ';
  return utc;
}

}  // namespace

ClipSink::ClipSink(std::filesystem::path dir, Label label, Report report, bool waitWhenFull,
                   int writers)
    : writer_(std::move(dir)),
      label_(std::move(label)),
      report_(std::move(report)),
      waitWhenFull_(waitWhenFull) {
  for (int i = 0; i < std::max(1, writers); ++i) {
    threads_.emplace_back([this] { Work(); });
  }
}

ClipSink::~ClipSink() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    t.join();
  }
}

void ClipSink::OnBlock(const BlockEvent& block) {
  buffer_.Push(block.samples, Stamp(block));
  HandOver(buffer_.TakeClips());
  ReportLines();
}

// A live station stamps each block by its arrival, which jitters by the
// time the block waited to be handled (tens or hundreds of milliseconds on a
// busy machine); the sound itself has no gaps. The clip's samples are put on
// one timeline, the sample count from an anchor: a block that comes earlier
// than the count says moves the anchor towards it (the earliest arrivals are
// the least delayed), one more than kResync away starts a new one. The
// replay's blocks lie exactly on the count and keep their instants.
Instant ClipSink::Stamp(const BlockEvent& block) {
  const Instant arrival = block.firstSample;
  if (anchor_) {
    const Instant counted = SampleInstant(*anchor_, sinceAnchor_);
    const auto off = arrival - counted;
    if (off > -kResync && off < kResync) {
      if (off < decltype(off)::zero()) {
        *anchor_ += std::max<decltype(off)>(off, -kAnchorStep);
      }
      const Instant stamp = SampleInstant(*anchor_, sinceAnchor_);
      sinceAnchor_ += static_cast<std::int64_t>(block.samples.size());
      return stamp;
    }
  }
  anchor_ = arrival;
  sinceAnchor_ = static_cast<std::int64_t>(block.samples.size());
  return arrival;
}

void ClipSink::OnEchoBegan(const EchoBeganEvent& echo) {
  buffer_.EchoBegan(echo.echo.start);
}

void ClipSink::OnEchoEnded(const EchoEndedEvent& echo) {
  buffer_.EchoEnded(echo.echo.start, echo.echo.start + echo.echo.seconds * kReadingSecond);
  HandOver(buffer_.TakeClips());
}

void ClipSink::OnFinished(TimePoint /*instant*/) {
  HandOver(buffer_.Finish());
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }
  ReportLines();
}

std::int64_t ClipSink::Written() const {
  const std::lock_guard lock(mutex_);
  return written_;
}

std::int64_t ClipSink::Failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

void ClipSink::HandOver(std::vector<Clip> clips) {
  if (clips.empty()) {
    return;
  }
  // The label as the station stands when the clip is complete.
  const ClipLabel label = label_();
  for (Clip& clip : clips) {
    std::unique_lock lock(mutex_);
    if (queue_.size() >= kQueueLimit) {
      if (!waitWhenFull_) {
        ++failed_;
        lines_.push_back("clip of the echo at " + EchoName(clip.echoStart) + " UTC not written: " +
                         std::to_string(queue_.size()) + " clips are still waiting to be written");
        continue;
      }
      idle_.wait(lock, [this] { return queue_.size() < kQueueLimit; });
    }
    queue_.push_back(Job{std::move(clip), label});
    lock.unlock();
    wake_.notify_one();
  }
}

void ClipSink::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) {
      return;  // stopped, and nothing left to write
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    idle_.notify_all();
    WriteOne(job);
    lock.lock();
    --busy_;
    idle_.notify_all();
  }
}

void ClipSink::WriteOne(Job& job) {
  std::string problem;
  try {
    if (const auto onset = EstimateOnset(job.clip.samples, job.clip.firstSample, job.clip.echoStart,
                                         job.label.bandLowHz, job.label.bandHighHz)) {
      job.label.onset = onset->at;
      job.label.onsetErrorMs = onset->errorMs;
    }
    writer_.Write(job.clip, job.label);
  } catch (const std::exception& e) {
    problem = "the clip of the echo at " + EchoName(job.clip.echoStart) +
              " UTC is not written: " + e.what();
  }
  const std::lock_guard lock(mutex_);
  if (problem.empty()) {
    ++written_;
  } else {
    ++failed_;
    lines_.push_back(std::move(problem));
  }
}

void ClipSink::ReportLines() {
  std::vector<std::string> lines;
  {
    const std::lock_guard lock(mutex_);
    lines.swap(lines_);
  }
  if (report_) {
    for (const std::string& line : lines) {
      report_(line);
    }
  }
}

}  // namespace orvake::clips
