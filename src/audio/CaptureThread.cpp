#include "audio/CaptureThread.h"

#include "audio/InputKind.h"
#include "receiver/ShiftTracker.h"

#include <pthread.h>

#include <utility>

#include <QCoreApplication>

#include "audio/WaveInput.h"
#include "clock/RetryDelay.h"

#include "text/Texts.h"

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
// The longest a back-end waits for samples in one pass: the capture thread
// wakes about five times a second when nothing comes.
constexpr milliseconds kPumpSlice{200};
// Lines from an input command's standard error passed on per minute.
constexpr int kChatterLinesPerMinute = 10;

std::mutex writerMutex;
// None until the program sets one: the library itself never prints.
LineWriter& Writer() {
  static LineWriter writer;
  return writer;
}

void WriteLine(const std::string& line) {
  std::lock_guard lock(writerMutex);
  if (Writer()) {
    Writer()(line);
  }
}

}  // namespace

void WriteCaptureLine(const std::string& line) {
  WriteLine(line);
}

void SetCaptureLineWriter(LineWriter writer) {
  std::lock_guard lock(writerMutex);
  Writer() = std::move(writer);
}

bool ChatterLimit::Admit(Clock::time_point now, std::string& note) {
  note.clear();
  if (now - windowStart_ >= std::chrono::minutes(1)) {
    if (dropped_ > 0) {
      note = std::to_string(dropped_) + " more line" + (dropped_ == 1 ? "" : "s") + " not shown";
    }
    windowStart_ = now;
    passed_ = note.empty() ? 0 : 1;
    dropped_ = 0;
  }
  if (passed_ >= kChatterLinesPerMinute) {
    ++dropped_;
    return false;
  }
  ++passed_;
  return true;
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
        format(f),
        tracker(input.raw.iq ? input.raw.iqShiftHz.value_or(0.0) : 0.0,
                IsRawInput(input) && input.raw.iq && !input.raw.iqShiftHz) {}

  void Post(InputStatus status) {
    WriteLine(status.message);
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
  // Where the echoes sit; kept across reconnections, used only on the
  // capture thread.
  ShiftTracker tracker;
  std::vector<std::string> trackerLines;
  std::atomic<bool> stop{false};
  std::atomic<bool> converting{false};
  std::mutex stopMutex;
  std::condition_variable stopWake;
  // Set by the thread as its very last step.
  std::mutex endMutex;
  std::condition_variable endWake;
  bool ended = false;
};

namespace {

std::atomic<std::int64_t> gRetryBeatNs{0};
std::atomic<int> gEchoBandF1{1000};
std::atomic<int> gEchoBandF2{800};
std::mutex gEchoPlaceMutex;
EchoPlace gEchoPlace;

void Beat() {
  gRetryBeatNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count(),
                     std::memory_order_relaxed);
}

// The capture thread's work: connecting, samples flowing, waiting after a
// loss to connect again, and (for an input that cannot come back) ended.
class CaptureLoop {
 public:
  using Shared = CaptureThread::Shared;

  explicit CaptureLoop(Shared& s) : s_(s), chosen_(s.input) {}

  void Run() {
    while (!s_.stop) {
      switch (phase_) {
        case Phase::kConnecting:
          Connect();
          break;
        case Phase::kFlowing:
          Flow();
          break;
        case Phase::kLost:
          WaitToRetry();
          break;
        case Phase::kEnded:
          s_.SleepUntil(Clock::time_point::max());
          break;
      }
    }
    backend_.reset();  // closes; never waits past the close limit once told to stop
  }

 private:
  enum class Phase { kConnecting, kFlowing, kLost, kEnded };

  bool Raw() const { return IsRawInput(s_.input); }

  CaptureBackend::Sink MakeSink() {
    return [this](std::span<const std::uint8_t> samples) {
      Track(samples);
      lastSample_ = Clock::now();
      lastDelivery_ = lastSample_;
      flowing_ = true;
      if (Raw()) {
        // A file on standard input can be read at any speed: it waits for
        // the next buffer (and for recording) instead of losing samples. A
        // command's live samples wait for a buffer only while recording.
        const InputKind* kind = FindInputKind(s_.input.kind);
        s_.queue.WriteAll(samples, kind != nullptr && kind->waitsForBuffer, s_.stop);
      } else {
        s_.queue.Write(samples);
      }
    };
  }

  CaptureResult OpenBackend(const InputSpec& spec, Clock::duration limit) {
    // Auto: Connect resolves it first; the sound server leads.
    const InputKind* kind = FindInputKind(spec.kind.empty() ? "pulse" : spec.kind);
    backend_ = kind->open(spec, InputOpening{s_.format, MakeSink(), s_.stop,
                                             [this](const std::string& line) { Chatter(line); }});
    CaptureResult result = backend_->Open(Clock::now() + limit);
    if (IqReceiver* receiver = backend_->Receiver();
        result.IsOk() && receiver != nullptr && s_.tracker.Retunes()) {
      receiver->SetShiftHz(s_.tracker.ShiftHz());  // where it had got to before a loss
    }
    if (!result.IsOk()) {
      backend_.reset();
    }
    return result;
  }

  // Where the echoes sit; on an I/Q input, the receiver follows them.
  void Track(std::span<const std::uint8_t> samples) {
    ShiftTracker& tracker = s_.tracker;
    s_.trackerLines.clear();
    tracker.Take(samples, gEchoBandF1.load(), gEchoBandF2.load(), s_.trackerLines);
    for (const std::string& line : s_.trackerLines) {
      WriteLine(line);
    }
    IqReceiver* receiver = backend_ ? backend_->Receiver() : nullptr;
    if (receiver != nullptr && tracker.Retunes() && receiver->ShiftHz() != tracker.ShiftHz()) {
      receiver->SetShiftHz(tracker.ShiftHz());
    }
    std::lock_guard lock(gEchoPlaceMutex);
    gEchoPlace.iqShiftHz =
        s_.input.raw.iq && IsRawInput(s_.input) ? std::optional(tracker.ShiftHz()) : std::nullopt;
    gEchoPlace.echoesAtHz = tracker.EchoesAtHz();
    gEchoPlace.nearEdge = tracker.NearEdge();
  }

  void Chatter(const std::string& line) {
    std::string note;
    const bool pass = chatter_.Admit(Clock::now(), note);
    if (!note.empty()) {
      WriteLine("input: (" + note + ")");
    }
    if (pass) {
      WriteLine("input: " + line);
    }
  }

  void Connect() {
    Beat();
    CaptureResult result;
    if (chosen_.kind.empty()) {
      const InputSpec pulse{"pulse", {}};
      const InputSpec alsa{"alsa", {}};
      const CaptureResult pulseResult = OpenBackend(pulse, kAutoPulseLimit);
      if (pulseResult.IsOk()) {
        chosen_ = pulse;
        result = pulseResult;
      } else if (!s_.stop) {
        result = OpenBackend(alsa, kOpenLimit);
        if (result.IsOk()) {
          chosen_ = alsa;
        } else {
          result.reason = pulseResult.reason + "; " + result.reason;
        }
      } else {
        result = pulseResult;
      }
    } else {
      result = OpenBackend(chosen_, kOpenLimit);
    }
    if (s_.stop) {
      return;
    }
    if (!result.IsOk()) {
      Lose(result.reason);
      return;
    }
    everOpened_ = true;
    s_.converting = backend_->Converting();
    flowing_ = false;
    lastSample_ = Clock::now();
    wasRecording_ = false;
    phase_ = Phase::kFlowing;
  }

  void Flow() {
    const CaptureResult result = backend_->Pump(kPumpSlice);
    if (s_.stop) {
      return;
    }
    if (result.kind == CaptureResult::Kind::kEnded) {
      backend_.reset();
      phase_ = Phase::kEnded;
      s_.Post({InputStatus::State::kEnded, "sound input ended (" + result.reason + ")",
               std::chrono::system_clock::now(), std::chrono::system_clock::now()});
      return;
    }
    if (!result.IsOk()) {
      backend_.reset();  // closes, never waits past its own limit
      Lose(result.reason);
      return;
    }
    if (flowing_ && lost_) {
      s_.Post({InputStatus::State::kBack,
               "sound input back after " + HoursMinutesSeconds(SinceLoss().count()), lostSinceWall_,
               std::chrono::system_clock::now()});
      lost_ = false;
      failedAttempts_ = 0;
    }
    RemindIfDue();
    const bool recording = s_.queue.Recording();
    if (recording && !wasRecording_) {
      lastSample_ = Clock::now();  // the silence watch begins with recording
    }
    wasRecording_ = recording;
    // While lost, a reopened input that delivers nothing counts as still lost.
    // The gap is told as it was, from the last sound on the monotonic
    // clock: longer than the limit when the whole program stood still (a
    // stopped process, a suspended box).
    const auto silent = Clock::now() - lastSample_;
    if ((recording || lost_) && silent >= kSilenceLimit) {
      backend_.reset();
      Lose("no sound for " + std::to_string(std::chrono::duration_cast<seconds>(silent).count()) +
           " s");
    }
  }

  // Reports the loss (once until samples flow again) and schedules the next
  // attempt.
  void Lose(const std::string& why) {
    if (!lost_) {
      lost_ = true;
      const Clock::time_point now = Clock::now();
      // The loss began with the last block received, if any came.
      lostAt_ = lastDelivery_.value_or(now);
      lostSinceWall_ =
          std::chrono::system_clock::now() -
          std::chrono::duration_cast<std::chrono::system_clock::duration>(now - lostAt_);
      nextReminder_ = now + kReminderInterval;
      const std::string line =
          everOpened_ ? "sound input lost (" + why + "); retrying"
                      : "no sound input device could be opened (" + why + "); retrying";
      s_.Post({InputStatus::State::kLost, line, lostSinceWall_, std::chrono::system_clock::now()});
    }
    ++failedAttempts_;
    retryAt_ = Clock::now() + RetryDelay(failedAttempts_);
    phase_ = Phase::kLost;
  }

  void WaitToRetry() {
    Beat();
    RemindIfDue();
    if (Clock::now() >= retryAt_) {
      phase_ = Phase::kConnecting;
      return;
    }
    s_.SleepUntil(std::min(retryAt_, nextReminder_));
  }

  std::chrono::seconds SinceLoss() const {
    return std::chrono::duration_cast<seconds>(Clock::now() - lostAt_);
  }

  void RemindIfDue() {
    if (lost_ && Clock::now() >= nextReminder_) {
      s_.Post({InputStatus::State::kStillLost,
               "sound input still lost after " + HoursMinutesSeconds(SinceLoss().count()) + "; retrying",
               lostSinceWall_, std::chrono::system_clock::now()});
      nextReminder_ += kReminderInterval;
    }
  }

  Shared& s_;
  Phase phase_ = Phase::kConnecting;
  InputSpec chosen_;  // auto until a back-end has worked
  std::unique_ptr<CaptureBackend> backend_;
  ChatterLimit chatter_;
  // Samples go into the queue; the time of the last one watches for an
  // input that goes silent.
  Clock::time_point lastSample_ = Clock::now();
  std::optional<Clock::time_point> lastDelivery_;
  bool flowing_ = false;
  bool wasRecording_ = false;
  bool everOpened_ = false;
  bool lost_ = false;
  Clock::time_point lostAt_{};
  std::chrono::system_clock::time_point lostSinceWall_{};
  Clock::time_point nextReminder_{};
  Clock::time_point retryAt_{};
  int failedAttempts_ = 0;
};

}  // namespace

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
    WriteLine("the sound input did not close in time; left to end on its own");
    thread_.detach();
  }
}

void CaptureThread::Run(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), "wave-capture");  // its name in ps and /proc
  {
    CaptureLoop loop(*shared);
    loop.Run();
  }
  std::lock_guard lock(shared->endMutex);
  shared->ended = true;
  shared->endWake.notify_all();
}

void SetEchoBand(int f1Hz, int f2Hz) {
  gEchoBandF1.store(f1Hz);
  gEchoBandF2.store(f2Hz);
}

EchoPlace CurrentEchoPlace() {
  std::lock_guard lock(gEchoPlaceMutex);
  return gEchoPlace;
}

std::chrono::steady_clock::time_point LastRetryBeat() {
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(gRetryBeatNs.load(std::memory_order_relaxed)));
}

}  // namespace orvake
