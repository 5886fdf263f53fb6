#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "audio/InputSpec.h"
#include "receiver/IqReceiver.h"

namespace orvake {

// How a step of a capture back-end went.
struct CaptureResult {
  enum class Kind {
    kOk,      // the input works
    kFailed,  // it failed; `reason` says why (for the lost line)
    kEnded,   // it ended for good and cannot be started again (end of stdin)
  };
  Kind kind = Kind::kOk;
  std::string reason;

  static CaptureResult Ok() { return {}; }
  static CaptureResult Failed(std::string why) { return {Kind::kFailed, std::move(why)}; }
  static CaptureResult Ended(std::string why) { return {Kind::kEnded, std::move(why)}; }
  bool IsOk() const { return kind == Kind::kOk; }
};

// One connection to a sound input, used only on the capture thread.
//
// Nothing here may block the capture thread for long: Open gives up at its
// deadline or as soon as `stop` is set, Pump waits at most the time it is
// given, and the destructor (which closes the input) returns within
// kCloseLimit even when the server or driver hangs.
class CaptureBackend {
 public:
  // Receives the samples in the recording format (unsigned 8-bit mono at
  // 8192 samples/s), converted if the input delivers another format.
  using Sink = std::function<void(std::span<const std::uint8_t> samples)>;
  using Clock = std::chrono::steady_clock;

  // Closing never takes longer than this, and ends at once (leaving the
  // rest to a helper thread) when the program is told to stop.
  static constexpr std::chrono::seconds kCloseLimit{5};

  virtual ~CaptureBackend() = default;

  // Connects and starts capturing.
  virtual CaptureResult Open(Clock::time_point deadline) = 0;
  // Waits at most `wait` for samples and passes whatever came to the sink.
  // After anything but kOk the backend is only destroyed.
  virtual CaptureResult Pump(std::chrono::milliseconds wait) = 0;
  // True when the input delivers another format that is converted.
  virtual bool Converting() const = 0;
  // The station's own receiver of an I/Q input, to retune; null otherwise.
  virtual IqReceiver* Receiver() { return nullptr; }
};

enum class CaptureFormat {
  kRecordingFormat,  // ask for 8-bit mono at 8192 samples/s, converting only if refused
  kDeviceFormat,     // take the input's own rate and channels (16-bit samples), converted
};

std::unique_ptr<CaptureBackend> MakePulseCapture(const std::string& source, CaptureFormat format,
                                                 CaptureBackend::Sink sink,
                                                 const std::atomic<bool>& stop);
std::unique_ptr<CaptureBackend> MakeAlsaCapture(const std::string& device, CaptureFormat format,
                                                CaptureBackend::Sink sink,
                                                const std::atomic<bool>& stop);

// Raw samples from the standard output of `command` (run by /bin/sh -c in a
// process group of its own, in `folder` unless it is empty) or, with an empty
// command, from the program's standard input. Lines the command writes on its
// standard error go to `chatter`.
std::unique_ptr<CaptureBackend> MakeRawCapture(const std::string& command, const RawFormat& format,
                                               CaptureBackend::Sink sink,
                                               const std::atomic<bool>& stop,
                                               std::function<void(const std::string&)> chatter,
                                               const std::string& folder = {});

// The simulated sky of `seed` (a shower night, see simulate/Sky.h), played at
// the pace of the clock from the moment it is opened.
std::unique_ptr<CaptureBackend> MakeDemoCapture(std::uint64_t seed, CaptureBackend::Sink sink,
                                                const std::atomic<bool>& stop);

// Runs `call` on a thread of its own and waits until it returns, `limit`
// passes or `stop` is set. True when it returned in time. Otherwise it goes
// on alone and its end is never awaited: everything it touches must be owned
// by the callable. For library calls that can hang on a hung server with no
// time-out of their own.
bool RunWithin(std::chrono::milliseconds limit, const std::atomic<bool>* stop,
               std::function<void()> call);

}  // namespace orvake
