/*
 * Turns chart images into PNG files in the background, so the caller pays for a pixel copy and
 * waits only when too many charts are pending. Save queues the copy, encoder threads compress
 * queued copies in parallel, and one writer thread stores charts from the front of the queue. The
 * queue, its flags and the notices are shared under mutex_; a job marked busy is in use by a
 * thread that has released the lock. Outcomes collect as notices until TakeNotices, and the
 * destructor flushes before it stops the threads.
 */
#include "chart/ChartSaver.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvake {

namespace {

constexpr std::string_view kChartExtension = ".png";
// Numbers tried for a free name; far more than a station ever needs.
constexpr int kLastNumber = 9999;

// symlink_status does not follow links, so a link whose target is gone still counts as a taken
// name.
bool OnDisk(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(file, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

// `name` when no file of that name is in `folder`; else the first free name
// with "-N" before ".png", N from 2, or past the "-N" (one or two digits)
// that `name` ends with already. Nothing when every number is taken.
std::optional<std::string> FreeName(const std::string& name, const StationFolder& folder) {
  if (!OnDisk(folder.File(name))) {
    return name;
  }
  std::string_view stem = name;
  std::string_view extension;
  if (stem.ends_with(kChartExtension)) {
    stem.remove_suffix(kChartExtension.size());
    extension = kChartExtension;
  }
  int n = 2;
  const std::size_t slash = stem.rfind('/');
  const std::size_t dash = stem.rfind('-');
  // A dash before the last slash belongs to a directory and is no number.
  if (dash != std::string_view::npos && (slash == std::string_view::npos || dash > slash)) {
    const std::string_view digits = stem.substr(dash + 1);
    if (!digits.empty() && digits.size() <= 2 && digits[0] != '0' &&
        std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      // Counting goes on from the number already there: "a-7.png" gives stem "a" and n = 8, so
      // "a-8.png" is tried first. "a-07.png" and "a-100.png" do not count as numbered and go on to
      // "a-07-2.png" and "a-100-2.png".
      n = std::stoi(std::string(digits)) + 1;
      stem = stem.substr(0, dash);
    }
  }
  for (; n <= kLastNumber; ++n) {
    std::string numbered =
        std::string(stem).append("-").append(std::to_string(n)).append(extension);
    if (!OnDisk(folder.File(numbered))) {
      return numbered;
    }
  }
  return std::nullopt;
}

}  // namespace

// At least one chart is kept and one encoder runs, whatever is asked for. maxUnencoded_ is never
// below the number of encoders, since a copy being compressed still counts as unencoded and a
// lower limit would leave encoders idle.
ChartSaver::ChartSaver(std::size_t keep, SaverPace pace)
    : keep_(std::max<std::size_t>(keep, 1)),
      pace_{std::max(pace.encoders, 1), pace.maxWaiting},
      maxUnencoded_(
          std::max<std::size_t>(kMaxUnencoded, static_cast<std::size_t>(pace_.encoders))) {
  for (int i = 0; i < pace_.encoders; ++i) {
    encoders_.emplace_back([this] { Encode(); });
  }
  writer_ = std::thread([this] { Write(); });
}

ChartSaver::~ChartSaver() {
  Flush(kExitWait);
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a thread cannot check stop_, miss the change and then sleep
    // through the wake-up.
    stop_ = true;
  }
  encodeWake_.notify_all();
  writeWake_.notify_all();
  for (std::thread& encoder : encoders_) {
    encoder.join();
  }
  writer_.join();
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
    // Rows are packed without the source's stride, which is why Encode passes the width as the
    // stride. The copy is made before the lock is taken, so it does not hold up the workers.
    for (int y = 0; y < image.height; ++y) {
      std::copy_n(image.pixels + y * image.strideWords, image.width,
                  job.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
    }
  }

  std::unique_lock lock(mutex_);
  // Only a few raw copies wait for the compressors; the road waits for them
  // beyond that rather than piling up pixels. With a pace, it also waits for
  // the writer, unless the oldest chart is failing (a full disk): then the
  // charts are kept, up to `keep`, as the live station keeps them.
  done_.wait(lock, [this] {
    // front() is reached only when maxWaiting is not 0 and at least that many charts are queued,
    // so the queue is not empty there.
    return Unencoded() < maxUnencoded_ &&
           (pace_.maxWaiting == 0 || queue_.size() < pace_.maxWaiting || queue_.front().failed);
  });
  job.id = nextId_++;
  // Each chart keeps the folder set when it was queued; a later SetFolder affects only charts
  // queued after it.
  job.folder = folder_;
  queue_.push_back(std::move(job));
  // Beyond `keep` waiting charts the oldest one that nobody works on goes.
  while (queue_.size() > keep_) {
    // If every older chart is busy, the one found is the chart just added.
    auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.busy; });
    if (oldest == queue_.end()) {
      break;
    }
    Lose(oldest, "more than " + std::to_string(keep_) + " charts could not be saved");
  }
  lock.unlock();
  encodeWake_.notify_all();
}

void ChartSaver::Retry() {
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || !queue_.front().failed) {
      return;
    }
    // One request allows one attempt: Write clears the flag when it takes the head.
    retry_ = true;
  }
  writeWake_.notify_all();
}

std::vector<SaveNotice> ChartSaver::TakeNotices() {
  std::lock_guard lock(mutex_);
  return std::exchange(notices_, {});
}

// Also ends early when all is encoded and the head has failed, because the writer then rests until
// a retry is asked for. True means an empty queue, which includes charts that were lost.
bool ChartSaver::Settle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  done_.wait_for(lock, limit, [this] {
    if (queue_.empty()) {
      return true;
    }
    const bool allEncoded =
        std::all_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.encoded; });
    return allEncoded && queue_.front().failed && !queue_.front().busy;
  });
  return queue_.empty();
}

bool ChartSaver::Flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t attemptsBefore = attempts_;
  retry_ = true;
  writeWake_.notify_all();
  const auto settled = [&] {
    if (queue_.empty()) {
      return true;
    }
    const bool allEncoded =
        std::all_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.encoded; });
    // A head that failed earlier already looks settled, so the attempt count must also rise: with
    // 5 attempts before, the wait goes on until a sixth has ended, the queue is empty or the limit
    // passes.
    return allEncoded && queue_.front().failed && !queue_.front().busy &&
           attempts_ > attemptsBefore;
  };
  done_.wait_for(lock, limit, settled);
  // Taken before the leftovers are dropped, so the result is false when charts had to be given up.
  const bool all = queue_.empty();
  for (auto it = queue_.begin(); it != queue_.end();) {
    auto next = std::next(it);
    if (!it->busy) {
      Lose(it, "not saved before the end");
    }
    it = next;
  }
  return all;
}

// The caller holds mutex_, and the job must not be busy: Encode and Write keep an iterator to
// their job while unlocked, and erasing it would leave that dangling. Erasing other jobs is
// harmless to them, as the queue is a std::list.
void ChartSaver::Lose(std::list<Job>::iterator job, const std::string& message) {
  notices_.push_back({SaveNotice::Kind::kLost, job->name, job->meteorCount, job->rewrittenLater,
                      job->name + ": chart lost: " + message});
  queue_.erase(job);
  done_.notify_all();
}

std::size_t ChartSaver::Unencoded() const {
  return static_cast<std::size_t>(
      std::count_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.encoded; }));
}

bool ChartSaver::HeadWritable() const {
  if (queue_.empty()) {
    return false;
  }
  const Job& head = queue_.front();
  return head.encoded && !head.busy && (!head.failed || retry_);
}

void ChartSaver::Encode() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) {
      return;
    }
    // The oldest copy still waiting, so the writer gets the charts in order.
    const auto job = std::find_if(queue_.begin(), queue_.end(),
                                  [](const Job& j) { return !j.encoded && !j.busy; });
    if (job == queue_.end()) {
      encodeWake_.wait(lock);
      continue;
    }
    // Keeps the other encoders, the writer, Save and Flush off this job while the lock is
    // released.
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
    pixels = {};
    lock.lock();
    job->busy = false;
    job->encoded = true;
    job->png = std::move(png);
    if (!error.empty()) {
      // A chart that cannot be compressed is lost at once; only failed writes are kept for a
      // retry.
      Lose(job, error);
    }
    done_.notify_all();
    writeWake_.notify_all();
  }
}

void ChartSaver::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) {
      return;
    }
    // Only the oldest chart is written: at once when it is encoded, once per
    // retry when it failed before. Those behind it wait, so files appear in
    // order.
    if (!HeadWritable()) {
      writeWake_.wait(lock);
      continue;
    }
    auto job = queue_.begin();
    const bool retried = job->failed;
    // Cleared before the lock is released, so a retry requested during this write stays set for
    // another attempt.
    retry_ = false;
    job->busy = true;
    const std::string handed = job->name;
    const StationFolder folder = job->folder;
    // The chart saved last, if it was to be rewritten, is overwritten where it went. Say "a.png"
    // was taken and it became "a-2.png": the next "a.png" for that folder goes to "a-2.png" again,
    // where FreeName would give "a-3.png".
    const bool replaces =
        replaceable_ && replaceable_->name == handed && replaceable_->dir == folder.Dir();
    std::optional<std::string> target;
    if (replaces) {
      target = replaceable_->written;
    }
    lock.unlock();
    std::string error;
    try {
      if (!replaces) {
        target = FreeName(handed, folder);
      }
      if (!target) {
        error = handed + ": every numbered name of this chart is taken";
      } else {
        WritePngFile(*target, job->png, folder);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    job->busy = false;
    // Retries are counted here whatever their result, first attempts only on failure below, so no
    // attempt counts twice.
    if (retried) {
      ++attempts_;
    }
    if (error.empty()) {
      notices_.push_back(
          {SaveNotice::Kind::kSaved, *target, job->meteorCount, job->rewrittenLater, {}});
      if (job->failed) {
        notices_.push_back({SaveNotice::Kind::kRecovered, *target, job->meteorCount,
                            job->rewrittenLater, *target + ": saved after all"});
      }
      if (*target != handed && !replaces) {
        notices_.push_back(
            {SaveNotice::Kind::kRenamed, *target, job->meteorCount, job->rewrittenLater,
             handed + ": a file of that name exists already; the chart is saved as " + *target});
      }
      // Only a successful write changes this record; after a failure the retry still finds the
      // file it is to replace.
      if (job->rewrittenLater) {
        replaceable_ = Replaceable{handed, folder.Dir(), *target};
      } else {
        replaceable_.reset();
      }
      queue_.erase(job);
    } else if (!job->failed) {
      // The failed chart stays at the front and holds back those behind it. Later failures of the
      // same chart add no further notice.
      job->failed = true;
      ++attempts_;
      notices_.push_back({SaveNotice::Kind::kFailed, job->name, job->meteorCount,
                          job->rewrittenLater,
                          error + "; the chart is kept and saved as soon as possible"});
    }
    done_.notify_all();
  }
}

}  // namespace orvake
