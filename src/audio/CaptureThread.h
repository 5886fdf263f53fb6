#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/CaptureBackend.h"
#include "audio/InputSpec.h"
#include "audio/InputStatus.h"
#include "audio/WaveInQueue.h"

class QObject;

namespace orvake {

// The capture thread of one open WaveInDevice: connects to the input,
// passes its samples into the device's queue, and when the input fails
// reports it once, closes its side and tries again (every 2 s at first,
// backing off to every 30 s) until blocks flow again or it is told to stop.
// Every call that can block on the sound server or driver runs here.
//
// The state it shares with the device is owned jointly, so that a thread
// left behind by Stop (see there) never touches freed memory.
class CaptureThread {
 public:
  // Until the device closes, announcements (kBlockReadyEvent) and status events
  // (kInputStatusEvent) are posted to `target`.
  CaptureThread(QObject* target, InputSpec input, CaptureFormat format);
  ~CaptureThread();  // Stop
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  WaveInQueue& Queue();
  bool Converting() const;

  // Withdraws the target (nothing is posted to it any more), tells the
  // thread to end and joins it. A thread stuck in a call that ignores every
  // time-out is waited for at most kJoinLimit and then left to end on its
  // own (one line on standard error says so).
  void Stop();

  static constexpr std::chrono::seconds kJoinLimit{5};

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// "H:MM:SS" for a duration (hours not limited to two digits).
std::string FormatElapsed(std::chrono::seconds elapsed);

}  // namespace orvake
