/*
 * Puts an owner-facing device over a capture thread and the buffer queue that the thread provides.
 * Open creates the thread, buffer and recording calls go straight to its queue, and Close tears it
 * down. A null thread_ means closed, and then these calls do nothing or return false.
 */
#include "audio/WaveInDevice.h"

#include <exception>
#include <utility>

#include <QCoreApplication>

#include "audio/CaptureThread.h"
#include "audio/InputStatus.h"
#include "audio/WaveInput.h"

namespace orvake {

WaveInDevice::WaveInDevice(QObject* notifyTarget, InputSpec input)
    : target_(notifyTarget), input_(std::move(input)) {}

WaveInDevice::~WaveInDevice() {
  Close();
}

bool WaveInDevice::Open(FormatChoice choice) {
  // An open device keeps its running thread, and the new `choice` is ignored.
  if (thread_) {
    return true;
  }
  try {
    thread_ = std::make_unique<CaptureThread>(target_, input_, choice);
  } catch (const std::exception& e) {
    WriteCaptureLine(std::string("no sound input device could be opened (") + e.what() +
                     "); nothing is recorded");
    return false;
  }
  return true;
}

bool WaveInDevice::IsConverting() const {
  return thread_ && thread_->Converting();
}

bool WaveInDevice::AddBuffer(std::span<std::uint8_t> buffer) {
  return thread_ && thread_->Queue().Add(buffer);
}

bool WaveInDevice::IsQueued(const std::uint8_t* data) const {
  return thread_ && thread_->Queue().IsQueued(data);
}

void WaveInDevice::Start() {
  if (thread_) {
    thread_->Queue().Start();
  }
}

void WaveInDevice::Stop() {
  if (thread_) {
    thread_->Queue().Stop();
  }
}

void WaveInDevice::Reset() {
  if (thread_) {
    thread_->Queue().Reset();
  }
}

void WaveInDevice::Close() {
  if (!thread_) {
    return;
  }
  // The queue is reached through the thread, so it must be reset first, handing back every queued
  // buffer before the thread goes.
  thread_->Queue().Reset();
  thread_->Stop();
  thread_.reset();
  // Nothing is posted to the target any more, so what waits can go.
  if (target_ != nullptr) {
    QCoreApplication::removePostedEvents(target_, kBlockReadyEvent);
    QCoreApplication::removePostedEvents(target_, kInputStatusEvent);
  }
}

}  // namespace orvake
