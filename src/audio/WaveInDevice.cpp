#include "audio/WaveInDevice.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include "audio/WaveConverter.h"
#include "audio/WaveInput.h"

namespace orvake {

namespace {

constexpr int kRecordingRateHz = 8192;
// The source's own buffer: short, so that a stop cuts a buffer close to
// where it was and blocks leave at an even pace.
constexpr qint64 kSourceBufferMicroseconds = 62'500;
constexpr unsigned long kStreamSettleMilliseconds = 50;

std::optional<WaveConverter::SampleFormat> ConverterFormat(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return WaveConverter::SampleFormat::UInt8;
    case QAudioFormat::Int16:
      return WaveConverter::SampleFormat::Int16;
    case QAudioFormat::Int32:
      return WaveConverter::SampleFormat::Int32;
    case QAudioFormat::Float:
      return WaveConverter::SampleFormat::Float32;
    default:
      return std::nullopt;
  }
}

std::string ErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::NoError:
      return "no error";
    case QAudio::OpenError:
      return "the device could not be opened";
    case QAudio::IOError:
      return "the device failed while reading";
    case QAudio::UnderrunError:
      return "the device ran out of data";
    case QAudio::FatalError:
      return "the device is unusable";
  }
  return "unknown error";
}

}  // namespace

// Owns the QAudioSource: creates it in its own thread, reads everything the
// source delivers into the queue (through the converter when there is one)
// and destroys it when its event loop ends.
class WaveInCaptureThread final : public QThread {
 public:
  WaveInCaptureThread(QAudioDevice device, QAudioFormat format, WaveInQueue& queue,
                      WaveConverter* converter)
      : device_(std::move(device)), format_(format), queue_(queue), converter_(converter) {
    setObjectName(QStringLiteral("wave-capture"));  // the thread's name in ps and /proc
  }

  ~WaveInCaptureThread() override {
    quit();
    wait();
  }

  // Starts the thread and waits until the source runs or has failed. On
  // failure the thread has ended (or is ending) and `why` says what failed.
  bool Launch(std::string& why) {
    start();
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return state_ != State::kPending; });
    why = failure_;
    return state_ == State::kRunning;
  }

 protected:
  void run() override {
    QAudioSource source(device_, format_);
    source.setBufferSize(format_.bytesForDuration(kSourceBufferMicroseconds));
    QIODevice* io = source.start();
    if (io == nullptr || source.error() != QAudio::NoError) {
      Report(State::kFailed, ErrorText(source.error()));
      return;
    }
    QObject::connect(io, &QIODevice::readyRead, io, [this, io] { Drain(*io); });
    QObject::connect(&source, &QAudioSource::stateChanged, io, [this, &source](QAudio::State s) {
      if (s == QAudio::StoppedState && source.error() != QAudio::NoError && !failedLater_) {
        failedLater_ = true;
        std::fprintf(stderr, "ORVAKE: the sound input device stopped: %s\n",
                     ErrorText(source.error()).c_str());
      }
    });
    Report(State::kRunning, {});
    exec();
    source.stop();
    // Qt's PulseAudio backend answers the stream's disconnect on its own
    // thread a moment later; a process that ends meanwhile can crash in
    // the backend's teardown. A short pause lets the answer arrive, so
    // that closing the device and then leaving the program is safe.
    QThread::msleep(kStreamSettleMilliseconds);
  }

 private:
  enum class State { kPending, kRunning, kFailed };

  void Report(State state, std::string why) {
    std::lock_guard lock(mutex_);
    state_ = state;
    failure_ = std::move(why);
    started_.notify_all();
  }

  void Drain(QIODevice& io) {
    for (;;) {
      const qint64 n =
          io.read(reinterpret_cast<char*>(chunk_.data()), static_cast<qint64>(chunk_.size()));
      if (n <= 0) {
        return;
      }
      const std::span<const std::uint8_t> bytes(chunk_.data(), static_cast<std::size_t>(n));
      if (converter_ != nullptr) {
        converter_->Convert(bytes);
      } else {
        queue_.Write(bytes);
      }
    }
  }

  const QAudioDevice device_;
  const QAudioFormat format_;
  WaveInQueue& queue_;
  WaveConverter* const converter_;
  std::array<std::uint8_t, 16384> chunk_{};
  bool failedLater_ = false;

  std::mutex mutex_;
  std::condition_variable started_;
  State state_ = State::kPending;
  std::string failure_;
};

WaveInDevice::WaveInDevice(QObject* notifyTarget)
    : target_(notifyTarget), queue_([this](std::span<std::uint8_t>, std::size_t) {
        // Runs under the queue's lock, so events go out in queue order
        // whichever thread announces.
        QCoreApplication::postEvent(target_, new QEvent(MM_WIM_DATA));
      }) {}

WaveInDevice::~WaveInDevice() {
  Close();
}

bool WaveInDevice::Open(FormatChoice choice) {
  if (open_) {
    return true;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) {
    ReportNotOpened("there is no default input device");
    return false;
  }

  QAudioFormat format;
  format.setSampleRate(kRecordingRateHz);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::UInt8);
  std::unique_ptr<WaveConverter> converter;
  if (choice == FormatChoice::kDeviceFormat || !device.isFormatSupported(format)) {
    format = device.preferredFormat();
    const auto sampleFormat = ConverterFormat(format.sampleFormat());
    if (!sampleFormat || !format.isValid()) {
      ReportNotOpened("its preferred sample format cannot be read");
      return false;
    }
    try {
      converter = std::make_unique<WaveConverter>(
          *sampleFormat, format.channelCount(), format.sampleRate(),
          [this](std::span<const std::uint8_t> samples) { queue_.Write(samples); });
    } catch (const std::exception& e) {
      ReportNotOpened(e.what());
      return false;
    }
  }

  auto thread = std::make_unique<WaveInCaptureThread>(device, format, queue_, converter.get());
  std::string why;
  if (!thread->Launch(why)) {
    thread.reset();  // joins
    ReportNotOpened(why);
    return false;
  }
  converter_ = std::move(converter);
  thread_ = std::move(thread);
  converting_ = converter_ != nullptr;
  open_ = true;
  return true;
}

bool WaveInDevice::AddBuffer(std::span<std::uint8_t> buffer) {
  return open_ && queue_.Add(buffer);
}

bool WaveInDevice::IsQueued(const std::uint8_t* data) const {
  return queue_.IsQueued(data);
}

void WaveInDevice::Start() {
  if (open_) {
    queue_.Start();
  }
}

void WaveInDevice::Stop() {
  if (open_) {
    queue_.Stop();
  }
}

void WaveInDevice::Reset() {
  if (open_) {
    queue_.Reset();
  }
}

void WaveInDevice::Close() {
  if (!open_) {
    return;
  }
  queue_.Reset();
  thread_.reset();  // quits its event loop, stops the source, joins
  converter_.reset();
  open_ = false;
  converting_ = false;
  // The thread is gone, so nothing can be posted after this.
  QCoreApplication::removePostedEvents(target_, MM_WIM_DATA);
}

void WaveInDevice::ReportNotOpened(const std::string& why) const {
  std::fprintf(stderr, "ORVAKE: no sound input device could be opened (%s); nothing is recorded\n",
               why.c_str());
}

}  // namespace orvake
