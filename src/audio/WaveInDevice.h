#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/WaveInQueue.h"

class QObject;

namespace orvake {

class WaveConverter;
class WaveInCaptureThread;

// The default sound input device, kept to the wave-input contract on top of
// QAudioSource:
//  - it records unsigned 8-bit mono at 8192 samples/s into the buffers that
//    the owner queues (AddBuffer), strictly in queue order;
//  - every filled buffer is announced by posting one MM_WIM_DATA event to the
//    notify target, in queue order;
//  - Stop announces the buffer being filled at once; Reset announces every
//    queued buffer; samples that arrive while nothing is queued are lost.
//
// The source runs on a capture thread of its own (a QThread with its own
// event loop), started by Open and stopped and joined by Close and by the
// destructor. All members are called from the owner's thread.
//
// When the device does not take that format as it stands, it is opened at
// its preferred format and converted (WaveConverter): same blocks, same
// timing.
//
// The notify target must outlive the open device.
class WaveInDevice {
 public:
  enum class FormatChoice {
    kRecordingFormat,  // 8-bit mono 8192 samples/s, converting only if the device refuses it
    kDeviceFormat,     // always the device's preferred format, converted
  };

  explicit WaveInDevice(QObject* notifyTarget);
  ~WaveInDevice();
  WaveInDevice(const WaveInDevice&) = delete;
  WaveInDevice& operator=(const WaveInDevice&) = delete;

  // Opens the default input and starts capturing; recording into buffers
  // begins with Start. False when there is no input device or it cannot be
  // started: one line on standard error says so, and the device stays
  // closed (every other call then does nothing).
  bool Open(FormatChoice choice = FormatChoice::kRecordingFormat);
  bool IsOpen() const { return open_; }
  // True when the device records at its own format and is converted.
  bool IsConverting() const { return converting_; }

  // Queues a buffer; it belongs to the device until announced. False when
  // the device is closed, or the buffer is empty, already queued, or the
  // queue is full.
  bool AddBuffer(std::span<std::uint8_t> buffer);
  // True while the buffer starting at `data` is queued.
  bool IsQueued(const std::uint8_t* data) const;

  void Start();
  void Stop();
  void Reset();
  // Reset, stop the capture and join its thread, then withdraw every
  // MM_WIM_DATA still waiting for the target: nothing is announced after
  // Close returns. Harmless when not open.
  void Close();

 private:
  void ReportNotOpened(const std::string& why) const;

  QObject* target_;
  WaveInQueue queue_;
  std::unique_ptr<WaveConverter> converter_;
  std::unique_ptr<WaveInCaptureThread> thread_;
  bool open_ = false;
  bool converting_ = false;
};

}  // namespace orvake
