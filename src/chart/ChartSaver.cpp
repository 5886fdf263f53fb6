/*
 * Moves chart saving off the caller's thread: Save() appends a job to a list, and one worker
 * encodes it and later writes it from the head. Both sides share the list, the notices and the
 * flags under mutex_; wake_ rouses the worker, done_ the callers waiting for room or an outcome.
 * Encoding takes precedence over writing, and a failed head holds up all writes until Retry() or
 * Flush() sets retry_. A busy job is in use by the worker without the lock, so no other thread may
 * erase it.
 */
#include "chart/ChartSaver.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace orvake {

// A limit of zero is raised to one, as Save() would otherwise give up the very chart it had just
// queued.
ChartSaver::ChartSaver(std::size_t keep) : keep_(std::max<std::size_t>(keep, 1)) {
  worker_ = std::thread([this] { Work(); });
}

ChartSaver::~ChartSaver() {
  // Flush comes before stop_, because the worker checks stop_ first and would leave pending jobs
  // untouched.
  Flush(kExitWait);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // A running encode or write is waited out even beyond kExitWait. After the join no other thread
  // uses notices_, so it is read without the lock.
  worker_.join();
  // Nobody is left to take notices: charts that could not be written are
  // told to the program's own channel.
  if (!lastWords_) {
    return;
  }
  for (const SaveNotice& n : notices_) {
    if (n.kind == SaveNotice::Kind::kLost) {
      lastWords_(n.message);
    }
  }
}

void ChartSaver::SetLastWords(LastWords lastWords) {
  std::lock_guard lock(mutex_);
  lastWords_ = std::move(lastWords);
}

void ChartSaver::SetFolder(StationFolder folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

void ChartSaver::Save(std::string name, const PixelView& image, const ClockFields& utc,
                      std::int32_t meteorCount, bool rewrittenLater) {
  Job job;
  job.name = std::move(name);
  job.width = image.width;
  job.height = image.height;
  job.utc = utc;
  job.meteorCount = meteorCount;
  job.rewrittenLater = rewrittenLater;
  if (image.pixels != nullptr && image.width > 0 && image.height > 0) {
    job.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      // Rows are packed without the source's stride, which is why the worker later passes the
      // width as the stride.
      std::copy_n(image.pixels + y * image.strideWords, image.width,
                  job.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
    }
  }

  std::unique_lock lock(mutex_);
  // Only a few raw copies wait for the compressor; the road waits for it
  // beyond that rather than piling up pixels.
  done_.wait(lock, [this] {
    // With three raw copies queued Save() goes on and makes it four; with four it waits until one
    // is encoded or given up.
    return std::count_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.encoded; }) <
           static_cast<std::ptrdiff_t>(kMaxUnencoded);
  });
  job.id = nextId_++;
  job.folder = folder_;
  queue_.push_back(std::move(job));
  // Beyond `keep` waiting charts the oldest one that nobody works on goes.
  while (queue_.size() > keep_) {
    auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.busy; });
    if (oldest == queue_.end()) {
      break;
    }
    Lose(oldest, "more than " + std::to_string(keep_) + " charts could not be saved");
  }
  lock.unlock();
  wake_.notify_all();
}

void ChartSaver::Retry() {
  {
    std::lock_guard lock(mutex_);
    // Nothing is flagged unless the head has failed: a flag raised during a first write would
    // cause a second try right after its failure.
    if (queue_.empty() || !queue_.front().failed) {
      return;
    }
    retry_ = true;
  }
  wake_.notify_all();
}

std::vector<SaveNotice> ChartSaver::TakeNotices() {
  std::lock_guard lock(mutex_);
  return std::exchange(notices_, {});
}

bool ChartSaver::Settle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  done_.wait_for(lock, limit, [this] {
    if (queue_.empty()) {
      return true;
    }
    const bool allEncoded =
        std::all_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.encoded; });
    // Nothing passes a failed head, so once it is idle and all copies are encoded, no further
    // progress comes without a retry.
    return allEncoded && queue_.front().failed && !queue_.front().busy;
  });
  return queue_.empty();
}

bool ChartSaver::Flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A head that had failed before this call must be tried again: with attempts_ at 3 here, the
  // wait goes on until it reaches 4.
  const std::uint64_t attemptsBefore = attempts_;
  retry_ = true;
  wake_.notify_all();
  const auto settled = [&] {
    if (queue_.empty()) {
      return true;
    }
    const bool allEncoded =
        std::all_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.encoded; });
    return allEncoded && queue_.front().failed && !queue_.front().busy &&
           attempts_ > attemptsBefore;
  };
  done_.wait_for(lock, limit, settled);
  const bool all = queue_.empty();
  for (auto it = queue_.begin(); it != queue_.end();) {
    // The successor is taken first because Lose() erases the job; the other list iterators stay
    // valid.
    auto next = std::next(it);
    if (!it->busy) {
      Lose(it, "not saved before the end");
    }
    it = next;
  }
  return all;
}

// Needs mutex_ held. The notice is built before the erase destroys the job's fields, and the
// caller's iterator is invalid afterwards.
void ChartSaver::Lose(std::list<Job>::iterator job, const std::string& message) {
  notices_.push_back({SaveNotice::Kind::kLost, job->name, job->meteorCount, job->rewrittenLater,
                      job->name + ": chart lost: " + message});
  queue_.erase(job);
  done_.notify_all();
}

// The lock is released only around encoding and writing. Meanwhile callers may add or erase other
// jobs, which leaves the worker's list iterator valid.
void ChartSaver::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) {
      return;
    }
    // Encode the first copy still waiting, so its pixels go soon.
    if (auto job =
            std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.encoded; });
        job != queue_.end()) {
      job->busy = true;
      std::vector<std::uint32_t> pixels = std::move(job->pixels);
      const PixelView view{job->width, job->height, pixels.data(), job->width};
      const ClockFields utc = job->utc;
      lock.unlock();
      std::vector<std::uint8_t> png;
      std::string error;
      try {
        png = EncodePng(view, utc);
      } catch (const std::exception& e) {
        error = e.what();
      }
      // The pixel buffer is freed before the lock is taken again, so callers need not wait for
      // that.
      pixels = {};
      lock.lock();
      job->busy = false;
      job->encoded = true;
      job->png = std::move(png);
      if (!error.empty()) {
        // A failed encoding is final, as the pixels needed for another try are gone.
        Lose(job, error);
      }
      done_.notify_all();
      continue;
    }
    // Write the oldest chart: at once when it is new, once per retry when
    // it failed before. Those behind it wait, so files appear in order.
    if (!queue_.empty() && (!queue_.front().failed || retry_)) {
      // No raw copy is left at this point, so the head already has its PNG bytes.
      auto job = queue_.begin();
      const bool retried = job->failed;
      // Cleared before unlocking, so that a Retry() arriving while a failed chart is being
      // rewritten still earns another attempt.
      retry_ = false;
      job->busy = true;
      lock.unlock();
      std::string error;
      try {
        WritePngFile(job->name, job->png, job->folder);
      } catch (const std::exception& e) {
        error = e.what();
      }
      lock.lock();
      job->busy = false;
      // Together with the first failure below, this counts each failed try once, which Flush()
      // relies on. A retry that fails again adds no notice.
      if (retried) {
        ++attempts_;
      }
      if (error.empty()) {
        notices_.push_back(
            {SaveNotice::Kind::kSaved, job->name, job->meteorCount, job->rewrittenLater, {}});
        if (job->failed) {
          notices_.push_back({SaveNotice::Kind::kRecovered, job->name, job->meteorCount,
                              job->rewrittenLater, job->name + ": saved after all"});
        }
        queue_.erase(job);
      } else if (!job->failed) {
        job->failed = true;
        ++attempts_;
        notices_.push_back({SaveNotice::Kind::kFailed, job->name, job->meteorCount,
                            job->rewrittenLater,
                            error + "; the chart is kept and saved as soon as possible"});
      }
      done_.notify_all();
      continue;
    }
    // The lock is held from the checks above until the wait begins, so no wake-up is missed; a
    // spurious one merely repeats the checks.
    wake_.wait(lock);
  }
}

}  // namespace orvake
