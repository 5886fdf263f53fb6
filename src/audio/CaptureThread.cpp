#include "audio/CaptureThread.h"

#include <pthread.h>

#include <cstdio>
#include <utility>

#include <QCoreApplication>

#include "audio/WaveInput.h"

namespace orvake {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kOpenLimit{5};
// Auto takes the sound server only if it answers within this time.
constexpr seconds kAutoPulseLimit{2};
// No sample for this long while recording counts as a lost input.
constexpr seconds kSilenceLimit{5};
constexpr seconds kReminderInterval{600};
constexpr milliseconds kPumpSlice{100};

// Pause before the next attempt: 2 s for the first few, then doubling up to
// 30 s, so a long outage costs a connection attempt twice a minute.
Clock::duration RetryDelay(int failedAttempts) {
  constexpr int kQuickAttempts = 5;
  if (failedAttempts <= kQuickAttempts) {
    return seconds(2);
  }
  const int doublings = std::min(failedAttempts - kQuickAttempts, 4);
  return std::min<Clock::duration>(seconds(2 << doublings), seconds(30));
}

}  // namespace

std::string FormatElapsed(std::chrono::seconds elapsed) {
  const long long s = std::max<long long>(0, elapsed.count());
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

struct CaptureThread::Shared {
  Shared(QObject* t, InputSpec i, CaptureFormat f)
      : queue([this](std::span<std::uint8_t>, std::size_t) {
          // Runs under the queue's lock, so events go out in queue order
          // whichever thread announces.
          std::lock_guard lock(targetMutex);
          if (target != nullptr) {
            QCoreApplication::postEvent(target, new QEvent(kBlockReadyEvent));
          }
        }),
        target(t),
        input(std::move(i)),
        format(f) {}

  void Post(InputStatus status) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    std::fflush(stderr);
    std::lock_guard lock(targetMutex);
    if (target != nullptr) {
      QCoreApplication::postEvent(target, new InputStatusEvent(std::move(status)));
    }
  }

  // Sleeps until `until` or until told to stop; true when told to stop.
  bool SleepUntil(Clock::time_point until) {
    std::unique_lock lock(stopMutex);
    return stopWake.wait_until(lock, until, [this] { return stop.load(); });
  }

  WaveInQueue queue;
  std::mutex targetMutex;
  QObject* target;
  const InputSpec input;
  const CaptureFormat format;
  std::atomic<bool> stop{false};
  std::atomic<bool> converting{false};
  std::mutex stopMutex;
  std::condition_variable stopWake;
  // Set by the thread as its very last step.
  std::mutex endMutex;
  std::condition_variable endWake;
  bool ended = false;
};

CaptureThread::CaptureThread(QObject* target, InputSpec input, CaptureFormat format)
    : shared_(std::make_shared<Shared>(target, std::move(input), format)) {
  thread_ = std::thread(&CaptureThread::Run, shared_);
}

CaptureThread::~CaptureThread() {
  Stop();
}

WaveInQueue& CaptureThread::Queue() {
  return shared_->queue;
}

bool CaptureThread::Converting() const {
  return shared_->converting;
}

void CaptureThread::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(shared_->targetMutex);
    shared_->target = nullptr;
  }
  {
    std::lock_guard lock(shared_->stopMutex);
    shared_->stop = true;
  }
  shared_->stopWake.notify_all();
  std::unique_lock lock(shared_->endMutex);
  if (shared_->endWake.wait_for(lock, kJoinLimit, [this] { return shared_->ended; })) {
    lock.unlock();
    thread_.join();
  } else {
    lock.unlock();
    std::fprintf(stderr, "orvake: the sound input did not close in time; left to end on its own\n");
    thread_.detach();
  }
}

void CaptureThread::Run(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), "wave-capture");  // its name in ps and /proc
  Shared& s = *shared;

  // Samples go into the queue; the time of the last one watches for an
  // input that goes silent.
  Clock::time_point lastSample = Clock::now();
  bool flowing = false;
  const CaptureBackend::Sink sink = [&](std::span<const std::uint8_t> samples) {
    lastSample = Clock::now();
    flowing = true;
    s.queue.Write(samples);
  };

  InputSpec chosen = s.input;  // auto until a back-end has worked
  bool everOpened = false;
  bool lost = false;
  Clock::time_point lostAt{};
  std::chrono::system_clock::time_point lostSinceWall{};
  Clock::time_point nextReminder{};
  int failedAttempts = 0;

  const auto reportLost = [&](const std::string& why) {
    if (lost) {
      return;
    }
    lost = true;
    lostAt = Clock::now();
    lostSinceWall = std::chrono::system_clock::now();
    nextReminder = lostAt + kReminderInterval;
    const std::string line =
        everOpened ? "orvake: sound input lost (" + why + "); retrying"
                   : "orvake: no sound input device could be opened (" + why + "); retrying";
    s.Post({InputStatus::State::kLost, line, lostSinceWall, lostSinceWall});
  };
  const auto elapsedSinceLoss = [&] {
    return std::chrono::duration_cast<seconds>(Clock::now() - lostAt);
  };
  const auto remindIfDue = [&] {
    if (lost && Clock::now() >= nextReminder) {
      s.Post({InputStatus::State::kStillLost,
              "orvake: sound input still lost after " + FormatElapsed(elapsedSinceLoss()) +
                  "; retrying",
              lostSinceWall, std::chrono::system_clock::now()});
      nextReminder += kReminderInterval;
    }
  };

  while (!s.stop) {
    std::unique_ptr<CaptureBackend> backend;
    std::string why;
    const auto open = [&](const InputSpec& spec, Clock::duration limit) {
      backend = spec.backend == InputSpec::Backend::kAlsa
                    ? MakeAlsaCapture(spec.name, s.format, sink, s.stop)
                    : MakePulseCapture(spec.name, s.format, sink, s.stop);
      std::string error = backend->Open(Clock::now() + limit);
      if (!error.empty()) {
        backend.reset();
      }
      return error;
    };
    if (chosen.backend == InputSpec::Backend::kAuto) {
      const std::string pulseWhy = open(InputSpec{InputSpec::Backend::kPulse, {}}, kAutoPulseLimit);
      if (pulseWhy.empty()) {
        chosen = InputSpec{InputSpec::Backend::kPulse, {}};
      } else if (!s.stop) {
        why = open(InputSpec{InputSpec::Backend::kAlsa, {}}, kOpenLimit);
        if (why.empty()) {
          chosen = InputSpec{InputSpec::Backend::kAlsa, {}};
        } else {
          why = pulseWhy + "; " + why;
        }
      }
    } else {
      why = open(chosen, kOpenLimit);
    }

    if (backend) {
      everOpened = true;
      s.converting = backend->Converting();
      flowing = false;
      lastSample = Clock::now();
      bool wasRecording = false;
      while (!s.stop) {
        why = backend->Pump(kPumpSlice);
        if (!why.empty()) {
          break;
        }
        if (flowing && lost) {
          s.Post({InputStatus::State::kBack,
                  "orvake: sound input back after " + FormatElapsed(elapsedSinceLoss()),
                  lostSinceWall, std::chrono::system_clock::now()});
          lost = false;
          failedAttempts = 0;
        }
        remindIfDue();
        const bool recording = s.queue.Recording();
        if (recording && !wasRecording) {
          lastSample = Clock::now();  // the silence watch begins with recording
        }
        wasRecording = recording;
        // While lost, a reopened input that delivers nothing counts as still lost.
        if ((recording || lost) && Clock::now() - lastSample >= kSilenceLimit) {
          why = "no sound for " + std::to_string(kSilenceLimit.count()) + " s";
          break;
        }
      }
      backend.reset();  // closes, never waits past its own limit
    }
    if (s.stop) {
      break;
    }

    reportLost(why);
    ++failedAttempts;
    const Clock::time_point retryAt = Clock::now() + RetryDelay(failedAttempts);
    while (!s.stop && Clock::now() < retryAt) {
      remindIfDue();
      s.SleepUntil(std::min(retryAt, nextReminder));
    }
  }

  std::lock_guard lock(s.endMutex);
  s.ended = true;
  s.endWake.notify_all();
}

}  // namespace orvake
