#include "audio/WaveInput.h"

#include <cstring>
#include <utility>

#include "audio/WaveInDevice.h"

namespace orvake {

namespace {

// 8-bit PCM's zero line: a stop during a buffer's very first fill leaves
// silence in its tail, not a full-scale step.
constexpr std::uint8_t kSilence = 128;

}  // namespace

WaveInput::WaveInput(QObject* notifyTarget, InputSpec input)
    : target_(notifyTarget), input_(std::move(input)) {}

WaveInput::~WaveInput() {
  CloseWaveInput();
}

void WaveInput::OpenWaveInput() {
  if (device_ || buffers_[0]) {
    CloseWaveInput();
  }
  // The memory comes first: when it cannot be had, nothing is opened.
  std::array<std::unique_ptr<std::uint8_t[]>, 2> buffers;
  for (auto& buffer : buffers) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kWaveBufferBytes);
    std::memset(buffer.get(), kSilence, kWaveBufferBytes);
  }
  auto device = std::make_unique<WaveInDevice>(target_, input_);

  buffers_ = std::move(buffers);
  device_ = std::move(device);
  device_->Open();  // failure leaves the device closed; every call below then does nothing
  bufferIndex_ = 0;
  device_->AddBuffer({buffers_[0].get(), kWaveBufferBytes});
  device_->AddBuffer({buffers_[1].get(), kWaveBufferBytes});
}

std::span<const std::uint8_t> WaveInput::RecycleWaveBuffer() {
  const int i = bufferIndex_;
  bufferIndex_ = (i + 1) % 2;
  std::uint8_t* buffer = buffers_[static_cast<std::size_t>(i)].get();
  if (buffer == nullptr) {
    return waveBlock_;  // never opened, or closed
  }
  // A buffer still in the device's queue is being recorded into; taking it
  // now would read half-written samples and queue it twice. Only a call
  // without an announcement can get here; leave the buffer to the device.
  if (device_ && device_->IsQueued(buffer)) {
    return waveBlock_;
  }
  std::memcpy(waveBlock_.data(), buffer, kWaveBufferBytes);
  if (device_) {
    device_->AddBuffer({buffer, kWaveBufferBytes});
  }
  return waveBlock_;
}

void WaveInput::StartRecording() {
  if (device_) {
    device_->Start();
  }
}

void WaveInput::StopRecording() {
  if (device_) {
    device_->Stop();
  }
}

void WaveInput::CloseWaveInput() {
  if (device_) {
    device_->Close();  // reset, join the capture thread, withdraw pending events
    device_.reset();
  }
  for (auto& buffer : buffers_) {
    buffer.reset();
  }
}

bool WaveInput::IsOpen() const {
  return device_ && device_->IsOpen();
}

}  // namespace orvake
