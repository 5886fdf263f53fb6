#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/CaptureBackend.h"
#include "audio/InputSpec.h"

class QObject;

namespace orvake {

class CaptureThread;

// A sound input device kept to the wave-input contract, on top of our own
// capture back-ends (libpulse or ALSA, see InputSpec):
//  - it records unsigned 8-bit mono at 8192 samples/s into the buffers that
//    the owner queues (AddBuffer), strictly in queue order;
//  - every filled buffer is announced by posting one kBlockReadyEvent event to the
//    notify target, in queue order;
//  - Stop announces the buffer being filled at once; Reset announces every
//    queued buffer; samples that arrive while nothing is queued, or while
//    not recording, are lost.
//
// The input runs on a capture thread (CaptureThread) started by Open and
// stopped by Close and the destructor; every call that can block on the
// sound server or driver is made there, so no member here ever waits on
// it. When the input fails or cannot be opened, the thread reports it
// (InputStatus: one line on standard error and a kInputStatusEvent to the
// notify target) and keeps trying; blocks then resume into the same
// buffers. All members are called from the owner's thread.
//
// When the input does not take the recording format, it is opened at its
// nearest format and converted (WaveConverter): same blocks, same timing.
//
// The notify target must outlive the open device.
class WaveInDevice {
 public:
  using FormatChoice = CaptureFormat;

  explicit WaveInDevice(QObject* notifyTarget, InputSpec input = {});
  ~WaveInDevice();
  WaveInDevice(const WaveInDevice&) = delete;
  WaveInDevice& operator=(const WaveInDevice&) = delete;

  // Starts the capture thread, which connects to the input in the
  // background; recording into buffers begins with Start. Returns at once,
  // true unless the thread cannot be started.
  bool Open(FormatChoice choice = FormatChoice::kRecordingFormat);
  bool IsOpen() const { return thread_ != nullptr; }
  // True while the input records at another format and is converted.
  bool IsConverting() const;

  // Queues a buffer; it belongs to the device until announced. False when
  // the device is closed, or the buffer is empty, already queued, or the
  // queue is full.
  bool AddBuffer(std::span<std::uint8_t> buffer);
  // True while the buffer starting at `data` is queued.
  bool IsQueued(const std::uint8_t* data) const;

  void Start();
  void Stop();
  void Reset();
  // Reset, stop the capture thread (within 5 s whatever the sound server
  // does), then withdraw every kBlockReadyEvent and kInputStatusEvent still
  // waiting for the target: nothing is posted after Close returns. Harmless
  // when not open.
  void Close();

 private:
  QObject* target_;
  InputSpec input_;
  std::unique_ptr<CaptureThread> thread_;
};

}  // namespace orvake
