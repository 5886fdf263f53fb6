#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  // own (one status line says so). Every back-end closes well within it
  // once told to stop (an input command gets 2 s to end before it is
  // killed), so the program ends within 5 s of a termination signal.
  void Stop();

  static constexpr std::chrono::seconds kJoinLimit{3};

  struct Shared;

 private:
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// When the capture thread last ran its retry loop (waiting for the next
// attempt, or connecting) on the steady clock: a sign that it lives while the
// input is lost. The epoch until it first does.
std::chrono::steady_clock::time_point LastRetryBeat();

// Where the capture thread's status lines go (the lost, back and ended
// lines, an input command's standard error); nowhere until the program
// sets it. Called from the capture thread.
using LineWriter = std::function<void(const std::string& line)>;
void SetCaptureLineWriter(LineWriter writer);
// Writes one line through that writer.
void WriteCaptureLine(const std::string& line);

// The echo band (f1, f2 in Hz) the station counts in, for the capture
// thread's tracking of where the echoes sit; set by the station after each
// block. 800-1000 until it is.
void SetEchoBand(int f1Hz, int f2Hz);
// Where the capture thread's tracking has the input: the I/Q shift in use
// (I/Q inputs only), where the echoes sit in the audio once known, and
// whether they sit within 20 Hz of a band edge or outside it.
struct EchoPlace {
  std::optional<double> iqShiftHz;
  std::optional<double> echoesAtHz;
  bool nearEdge = false;
};
EchoPlace CurrentEchoPlace();

// Lets an input command's standard error through at most ten lines a
// minute; the first line of the next minute says how many were left out.
class ChatterLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // True when the line may pass. `note` is set, once per minute after lines
  // were left out, to say how many ("3 more lines not shown").
  bool Admit(Clock::time_point now, std::string& note);

 private:
  Clock::time_point windowStart_{};
  int passed_ = 0;
  int dropped_ = 0;
};

}  // namespace orvake
