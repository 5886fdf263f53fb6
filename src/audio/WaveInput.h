#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include <QEvent>

#include "audio/InputSpec.h"
#include "audio/InputStatus.h"

class QObject;

namespace orvake {

inline constexpr int kWaveBufferBytes = 4096;

// The notification a filled buffer posts to the window (the device's
// kBlockReadyEvent). It carries nothing: the window relies on BufferIndex.
inline constexpr QEvent::Type kBlockReadyEvent = static_cast<QEvent::Type>(QEvent::User + 0x3C0);

class WaveInDevice;

// Two 4096-byte buffers circulating between ORVAKE and the sound input
// (unsigned 8-bit mono, 8192 samples/s) chosen by an InputSpec (default:
// auto). Every filled buffer is announced by posting an kBlockReadyEvent event to
// the target object; the target answers each with one RecycleWaveBuffer on
// its own thread.
//
// The device's results are ignored as the window expects: while there is no
// input, no kBlockReadyEvent arrives. Instead the capture thread reports the
// input's state, lost, still lost or back, as a line on standard error and
// an InputStatusEvent (type kInputStatusEvent, see InputStatus.h) posted to
// the same target, and keeps trying to get the input back; blocks then
// resume into the same buffers.
//
// Every member runs on the target's thread. The target must outlive the
// open device; events still waiting for it when the device closes are
// withdrawn.
class WaveInput {
 public:
  explicit WaveInput(QObject* notifyTarget, InputSpec input = {});
  ~WaveInput();  // closes the device if still open
  WaveInput(const WaveInput&) = delete;
  WaveInput& operator=(const WaveInput&) = delete;

  // The input that OpenWaveInput opens.
  const InputSpec& Input() const { return input_; }

  // Obtains the two buffers, opens the device, sets BufferIndex to 0, queues
  // buffer 0 then buffer 1. Does not start recording. Throws std::bad_alloc
  // when the buffers cannot be obtained (before the device is opened).
  void OpenWaveInput();
  // Advances BufferIndex, takes that buffer back, copies its 4096 bytes into
  // WaveBlock and queues it again. Returns WaveBlock.
  std::span<const std::uint8_t> RecycleWaveBuffer();
  void StartRecording();
  void StopRecording();
  // Reset (every queued buffer announced), close, release. Announcements
  // still pending are never handled. Harmless when never opened.
  void CloseWaveInput();

  int BufferIndex() const { return bufferIndex_; }
  std::span<const std::uint8_t> WaveBlock() const { return waveBlock_; }
  // True while a device is open.
  bool IsOpen() const;

 private:
  QObject* target_;
  InputSpec input_;
  // The two sample buffers, obtained by OpenWaveInput and released by
  // CloseWaveInput; a queued buffer is the device's until announced.
  std::array<std::unique_ptr<std::uint8_t[]>, 2> buffers_;
  std::unique_ptr<WaveInDevice> device_;
  int bufferIndex_ = 0;
  std::array<std::uint8_t, kWaveBufferBytes> waveBlock_{};
};

}  // namespace orvake
