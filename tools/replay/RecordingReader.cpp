/*
 * Turns a recording (a file, standard input, a FIFO or headerless samples) into one stream of
 * 8-bit samples at the target rate. The constructor opens the input and picks the way: bytes
 * handed on unchanged, floats from libsndfile through a WaveConverter, or raw bytes through a
 * WaveConverter or an IqToWave. The converters append to pending_, which Produce fills and Read
 * empties. An input that is not a regular file goes through a Relay thread and a pipe, so that
 * waiting for it can be cut off. A relay that stops looks like the end of the input, so CheckRelay
 * is asked there.
 */
#include "replay/RecordingReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "audio/WaveConverter.h"
#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"

#include "text/Texts.h"

namespace orvake::replay {

namespace {

constexpr std::size_t kChunkSamples = 16384;   // floats per read, all channels
constexpr std::size_t kHeadBytes = 64 * 1024;  // kept for the header probe
constexpr int kPollMilliseconds = 100;         // how soon a relay sees a stop
constexpr std::int64_t kUnknownLength = INT64_MAX / 4;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What a RIFF WAVE header says, read by hand: libsndfile refuses a 0 Hz
// header with an internal message and shortens a cut recording's data size to
// what the file holds, but the user needs the header's own word.
struct WavHead {
  std::uint32_t rate = 0;
  std::uint32_t blockAlign = 0;
  std::optional<std::uint32_t> dataBytes;  // unset: no data chunk seen or no size given
};

// MPEG audio (MP3): an ID3 tag or an MPEG frame's sync word at the start.
// libsndfile's MPEG decoder reads outside its buffer on such a stream through
// a pipe, so that is refused before the decoder sees it.
constexpr std::size_t kMpegProbeBytes = 3;
bool LooksLikeMpegAudio(std::span<const std::uint8_t> b) {
  if (b.size() >= 3 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    return true;
  // An MPEG sync word is eleven set bits, 0xFF and the top three bits of the next byte: FF FB
  // matches, FF D8 does not, because 0xD8 & 0xE0 is 0xC0.
  return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// Walks the chunks after the 12-byte RIFF header until the data chunk or the end of the bytes
// given. Nothing is returned unless a fmt chunk was seen on the way, so a head cut off before it
// counts as no WAV.
std::optional<WavHead> ProbeWav(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavHead head;
  bool fmt = false;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::uint32_t size = Le32(b.data() + pos + 4);
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && pos + 8 + 16 <= b.size()) {
      head.rate = Le32(b.data() + pos + 12);
      head.blockAlign = static_cast<std::uint32_t>(b[pos + 20]) | b[pos + 21] << 8;
      fmt = true;
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      // Writers that stream put 0 or all ones here: no length is announced.
      if (size != 0 && size < 0xFFFFF000u && size != 0x7FFFFFFFu) {
        head.dataBytes = size;
      }
      break;
    }
    // Chunks start on even offsets: a body of 5 bytes moves pos by 8 + 5 + 1 = 14.
    pos += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  if (!fmt) {
    return std::nullopt;
  }
  return head;
}

std::string Seconds(std::int64_t frames, int rate) {
  return HoursMinutesSeconds(rate > 0 ? frames / rate : 0);
}

}  // namespace

// Reads a FIFO, pipe or device into a pipe that libsndfile reads, waiting
// with time-outs so that a cancel or an abort is seen within kPollMilliseconds.
// The first kHeadBytes are kept for the header probe.
class Relay {
 public:
  // Takes over source: it is closed here on failure and otherwise by the destructor, so the caller
  // must not close it. The thread starts last, once both pipe ends it works with are set.
  Relay(int source, const std::atomic<bool>* cancel) : source_(source), cancel_(cancel) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      ::close(source_);
      throw ReplayError(std::strerror(errno));
    }
    readEnd_.store(p[0]);
    writeEnd_ = p[1];
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    Abort();
    thread_.join();
    ::close(source_);
  }
  // The end libsndfile reads; it takes it over.
  int TakeReadEnd() { return readEnd_.exchange(-1); }
  void Abort() { aborted_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }
  int Error() const { return error_.load(); }
  std::vector<std::uint8_t> Head() {
    std::lock_guard lock(mutex_);
    return head_;
  }
  // The first `bytes` of the input, or less when it ended (or failed, or was
  // stopped) before them.
  std::vector<std::uint8_t> WaitForHead(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    headGrew_.wait(lock, [&] { return head_.size() >= bytes || ended_; });
    return head_;
  }

 private:
  // A cancel is remembered apart from an abort, because CheckRelay turns a cancel into Interrupted
  // and lets an abort pass as a plain end.
  bool Stopped() {
    if (cancel_ != nullptr && cancel_->load()) {
      cancelled_.store(true);
      return true;
    }
    return aborted_.load();
  }
  // Waits for `events` on `fd`; false when the relay is to stop.
  bool Wait(int fd, short events) {
    for (;;) {
      if (Stopped()) {
        return false;
      }
      pollfd p{fd, events, 0};
      const int rc = ::poll(&p, 1, kPollMilliseconds);
      // A hang-up or error on fd also counts as ready; the read or write that follows then reports
      // it. A time-out gives 0 and goes round to ask Stopped again.
      if (rc > 0) {
        return true;
      }
      if (rc < 0 && errno != EINTR) {
        error_.store(errno);
        return false;
      }
    }
  }
  void Run() {
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
      if (!Wait(source_, POLLIN)) {
        break;
      }
      const ssize_t n = ::read(source_, buffer.data(), buffer.size());
      if (n == 0) {
        break;
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) {
          continue;
        }
        error_.store(errno);
        break;
      }
      {
        // The head is kept and announced before anything is written on, so WaitForHead can return
        // even while nobody reads the pipe yet. With 60000 bytes held and 10000 read, 65536 -
        // 60000 = 5536 more are kept; once the head is full, keep is 0.
        std::lock_guard lock(mutex_);
        const std::size_t keep = std::min(kHeadBytes - head_.size(), static_cast<std::size_t>(n));
        head_.insert(head_.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(keep));
      }
      headGrew_.notify_all();
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(n)) {
        if (!Wait(writeEnd_, POLLOUT)) {
          // SIZE_MAX tells the outer loop to stop; a real count never goes past n.
          done = SIZE_MAX;
          break;
        }
        const ssize_t w =
            ::write(writeEnd_, buffer.data() + done, static_cast<std::size_t>(n) - done);
        if (w < 0) {
          if (errno == EINTR || errno == EAGAIN) {
            continue;
          }
          done = SIZE_MAX;  // libsndfile closed its end: nobody reads any more
          break;
        }
        done += static_cast<std::size_t>(w);
      }
      if (done == SIZE_MAX) {
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    headGrew_.notify_all();
    ::close(writeEnd_);  // the reader sees the end
    writeEnd_ = -1;
    if (const int unused = readEnd_.exchange(-1); unused >= 0) {
      ::close(unused);
    }
  }

  int source_;
  const std::atomic<bool>* cancel_;
  std::atomic<int> readEnd_{-1};
  int writeEnd_ = -1;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<int> error_{0};
  std::mutex mutex_;
  std::condition_variable headGrew_;
  std::vector<std::uint8_t> head_;
  bool ended_ = false;
  std::thread thread_;
};

// Owns what the reader has open. It is a member built before the constructor's body runs, so a
// throw from there still releases everything stored here.
struct RecordingReader::Handles {
  std::unique_ptr<Relay> relay;
  SNDFILE* file = nullptr;
  std::unique_ptr<WaveConverter> converter;
  std::unique_ptr<IqToWave> iq;
  int rawFd = -1;
  // The pipe's read end goes first: a relay waiting for room in the pipe is then woken by the
  // error on its end, and reset() joins its thread.
  ~Handles() {
    if (rawFd >= 0)
      ::close(rawFd);
    if (file != nullptr)
      sf_close(file);
    relay.reset();
  }
};

// Rounds down: at twice the target rate 1001 frames give 500 samples. The cap keeps the cast to a
// 64-bit integer from overflowing.
std::int64_t RecordingInfo::ExpectedSamples() const {
  if (sampleRateHz <= 0 || frames <= 0)
    return 0;
  if (sampleRateHz == kTargetRateHz)
    return frames;
  const long double ratio = static_cast<long double>(kTargetRateHz) / sampleRateHz;
  const long double samples = std::floor(static_cast<long double>(frames) * ratio);
  return samples >= static_cast<long double>(kUnknownLength) ? kUnknownLength
                                                             : static_cast<std::int64_t>(samples);
}

RecordingReader::RecordingReader(const std::filesystem::path& path, std::string displayName,
                                 const std::atomic<bool>* cancel, const RawFormat* raw)
    : name_(std::move(displayName)), h_(std::make_unique<Handles>()) {
  int fd = -1;
  if (path == "-") {
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    // O_NONBLOCK: a FIFO without a writer must not hold the open itself.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0)
    throw ReplayError(name_ + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw ReplayError(name_ + ": " + std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw ReplayError(name_ + ": " + std::strerror(EISDIR));
  }

  if (raw != nullptr) {
    // Headerless samples: their layout is the one given, their length the
    // file's size (unknown through a pipe).
    rawFrameBytes_ = raw->iq ? IqPairBytes(*raw->iq)
                             : WaveConverter::BytesPerSample(raw->encoding) *
                                   static_cast<std::size_t>(raw->channels);
    info_.sampleRateHz = raw->rateHz;
    info_.channels = raw->iq ? 2 : raw->channels;
    if (S_ISREG(st.st_mode)) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // An incomplete frame at the end is not counted: 1003 bytes of 4-byte frames give 250.
      info_.frames =
          static_cast<std::int64_t>(static_cast<std::size_t>(st.st_size) / rawFrameBytes_);
      info_.announcedFrames = info_.frames;
      h_->rawFd = fd;
    } else {
      // Through a pipe the length is unknown: ten years' worth keeps the
      // replay's clock within range, and no shortfall is told.
      info_.frames = static_cast<std::int64_t>(raw->rateHz) * 86400 * 3653;
      // The length above lies far below kUnknownLength (about 1.5e13 frames at 48000 Hz), so
      // Shortfall needs this mark to know that nothing was announced.
      rawPipe_ = true;
      try {
        h_->relay = std::make_unique<Relay>(fd, cancel);
      } catch (const std::exception& e) {
        throw ReplayError(name_ + ": " + e.what());
      }
      h_->rawFd = h_->relay->TakeReadEnd();
    }
    const auto put = [this](std::span<const std::uint8_t> samples) {
      pending_.insert(pending_.end(), samples.begin(), samples.end());
    };
    try {
      if (raw->iq) {
        h_->iq =
            std::make_unique<IqToWave>(*raw->iq, raw->rateHz, raw->iqShiftHz.value_or(0.0), put);
      } else {
        h_->converter =
            std::make_unique<WaveConverter>(raw->encoding, raw->channels, raw->rateHz, put);
      }
    } catch (const std::exception& e) {
      throw ReplayError(name_ + ": " + e.what());
    }
    rawFd_ = h_->rawFd;
    fixedShift_ = raw->iqShiftHz.has_value();
    rawBytes_.resize(kChunkSamples * rawFrameBytes_);
    return;
  }

  std::vector<std::uint8_t> head;
  int sndfd = fd;
  if (S_ISREG(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    head.resize(kHeadBytes);
    // pread leaves the file's offset alone, so libsndfile still starts where the descriptor stood.
    // A failed read gives an empty head, which ProbeWav takes as no WAV.
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  } else {
    try {
      h_->relay = std::make_unique<Relay>(fd, cancel);
    } catch (const std::exception& e) {
      throw ReplayError(name_ + ": " + e.what());
    }
    sndfd = h_->relay->TakeReadEnd();
    if (LooksLikeMpegAudio(h_->relay->WaitForHead(kMpegProbeBytes))) {
      ::close(sndfd);
      if (h_->relay->Cancelled())
        throw Interrupted();
      throw ReplayError(name_ +
                        ": MPEG audio (MP3) is read from a file only, not through a pipe");
    }
  }

  SF_INFO sfi{};
  h_->file = sf_open_fd(sndfd, SFM_READ, &sfi, SF_TRUE);
  // Asked before the null test, since a cancelled input ends early and would otherwise be told as
  // an unreadable format.
  if (h_->relay) {
    if (h_->relay->Cancelled())
      throw Interrupted();
    head = h_->relay->Head();
  }
  const std::optional<WavHead> wav = ProbeWav(head);
  if (h_->file == nullptr) {
    if (wav && wav->rate == 0)
      throw ReplayError(name_ + ": 0 samples/s is not a usable sample rate");
    CheckRelay();
    throw ReplayError(name_ + ": not a sound recording in a readable format (" +
                      sf_strerror(nullptr) + ")");
  }
  info_.frames = sfi.frames;
  info_.sampleRateHz = sfi.samplerate;
  info_.channels = sfi.channels;
  info_.format = sfi.format;
  if (wav && wav->dataBytes && wav->blockAlign > 0) {
    // 1920000 bytes at 4 bytes per frame announce 480000 frames, however many the file holds.
    info_.announcedFrames = *wav->dataBytes / wav->blockAlign;
  } else if (!wav && sfi.frames > 0 && sfi.frames < kUnknownLength) {
    info_.announcedFrames = sfi.frames;
  }
  if (sfi.samplerate < 1)
    throw ReplayError(name_ + ": " + std::to_string(sfi.samplerate) +
                      " samples/s is not a usable sample rate");
  if (sfi.channels < 1)
    throw ReplayError(name_ + ": the recording has no channels");
  // Samples that already have the output's form, unsigned 8-bit mono at the target rate, skip the
  // converter, and Read then copies them as they are; one byte is one frame there.
  passThrough_ = (sfi.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && sfi.channels == 1 &&
                 sfi.samplerate == kTargetRateHz;
  if (!passThrough_) {
    try {
      h_->converter = std::make_unique<WaveConverter>(
          WaveConverter::SampleFormat::Float32, sfi.channels, sfi.samplerate,
          [this](std::span<const std::uint8_t> samples) {
            pending_.insert(pending_.end(), samples.begin(), samples.end());
          });
    } catch (const std::exception& e) {
      throw ReplayError(name_ + ": " + e.what());
    }
    sf_command(h_->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // Holds whole frames, at least one: 2 channels give 8192 frames, 3 give 5461 frames or 16383
    // floats.
    frames_.resize(
        std::max<std::size_t>(kChunkSamples / static_cast<std::size_t>(sfi.channels), 1) *
        static_cast<std::size_t>(sfi.channels));
  }
}

RecordingReader::~RecordingReader() = default;

// The relay closes its end of the pipe, so a Read that waits there sees the end of the input.
// Without a relay there is nothing to wake.
void RecordingReader::Abort() {
  if (h_->relay)
    h_->relay->Abort();
}

void RecordingReader::CheckRelay() {
  if (!h_->relay)
    return;
  if (h_->relay->Cancelled())
    throw Interrupted();
  if (const int error = h_->relay->Error(); error != 0)
    throw ReplayError(name_ + ": read error: " + std::strerror(error));
}

std::string RecordingReader::Shortfall() const {
  // Takes the larger of the header's word and libsndfile's count, as the latter may have been
  // shortened to what is there: 1000 announced, 600 counted and 600 read is told as cut short.
  const std::int64_t announced =
      std::max(info_.announcedFrames, std::min(info_.frames, kUnknownLength - 1));
  if (info_.announcedFrames == 0 && (info_.frames >= kUnknownLength || rawPipe_))
    return {};
  if (framesRead_ >= announced)
    return {};
  return name_ + ": the recording is cut short: its header announces " +
         Seconds(announced, info_.sampleRateHz) + " (" + std::to_string(announced) +
         " frames), but only " + Seconds(framesRead_, info_.sampleRateHz) + " (" +
         std::to_string(framesRead_) + " frames) could be read";
}

// Fills out completely unless the recording ends; BlockPipeline's reader thread takes a shorter
// count as the end, so a short read from the source must not be passed on.
std::size_t RecordingReader::Read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  if (passThrough_) {
    while (done < out.size() && !inputDone_) {
      const sf_count_t got =
          sf_read_raw(h_->file, out.data() + done, static_cast<sf_count_t>(out.size() - done));
      if (got <= 0) {
        if (sf_error(h_->file) != SF_ERR_NO_ERROR) {
          throw ReplayError(name_ + ": read error: " + sf_strerror(h_->file));
        }
        inputDone_ = true;
        CheckRelay();
        break;
      }
      done += static_cast<std::size_t>(got);
      framesRead_ += got;
    }
    return done;
  }
  while (done < out.size()) {
    // Once used up, the buffer is emptied before Produce, whose loop runs until pending_ holds
    // something; with old samples left in it Produce would return without reading.
    if (pendingPos_ == pending_.size()) {
      pending_.clear();
      pendingPos_ = 0;
      if (!Produce())
        break;
      continue;
    }
    const std::size_t n = std::min(out.size() - done, pending_.size() - pendingPos_);
    std::memcpy(out.data() + done, pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    done += n;
  }
  return done;
}

// Has an effect for IQ input alone. Chunks converted before this call are not seen by the tracker,
// so it belongs before the first Read.
void RecordingReader::TrackEchoes(int f1Hz, int f2Hz, std::function<void(const std::string&)> say) {
  if (!h_->iq)
    return;
  const double start = h_->iq->Receiver().ShiftHz();
  tracker_ = std::make_unique<ShiftTracker>(start, !fixedShift_);
  trackF1Hz_ = f1Hz;
  trackF2Hz_ = f2Hz;
  say_ = std::move(say);
}

bool RecordingReader::ProduceRaw() {
  while (pending_.empty()) {
    if (inputDone_)
      return false;
    const ssize_t n = ::read(rawFd_, rawBytes_.data(), rawBytes_.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw ReplayError(name_ + ": read error: " + std::strerror(errno));
    }
    if (n == 0) {
      inputDone_ = true;
      CheckRelay();
      if (h_->converter)
        h_->converter->Flush();  // what soxr still holds
      continue;
    }
    // Reads need not end on a frame: with 4-byte frames, 10 bytes count 2 frames and carry 2, and
    // the next 6 make 8 and count 2 more. The bytes themselves all go to the converter.
    rawCarry_ += static_cast<std::size_t>(n);
    framesRead_ += static_cast<std::int64_t>(rawCarry_ / rawFrameBytes_);
    rawCarry_ %= rawFrameBytes_;
    const std::span<const std::uint8_t> bytes(rawBytes_.data(), static_cast<std::size_t>(n));
    if (h_->iq) {
      h_->iq->Receive(bytes);
      if (tracker_) {
        lines_.clear();
        // pending_ holds this chunk's samples alone, because the loop runs with it empty. A new
        // shift is set after the chunk was converted and so counts from the next one.
        tracker_->Take(pending_, trackF1Hz_, trackF2Hz_, lines_);
        for (const std::string& line : lines_)
          say_(line);
        if (tracker_->Retunes())
          h_->iq->Receiver().SetShiftHz(tracker_->ShiftHz());
      }
    } else {
      h_->converter->Convert(bytes);
    }
  }
  return true;
}

bool RecordingReader::Produce() {
  if (rawFd_ >= 0)
    return ProduceRaw();
  while (pending_.empty()) {
    if (inputDone_)
      return false;
    const auto channels = static_cast<std::size_t>(info_.channels);
    const sf_count_t got = sf_readf_float(h_->file, frames_.data(),
                                          static_cast<sf_count_t>(frames_.size() / channels));
    if (got < 0 || (got == 0 && sf_error(h_->file) != SF_ERR_NO_ERROR)) {
      throw ReplayError(name_ + ": read error: " + sf_strerror(h_->file));
    }
    if (got == 0) {
      inputDone_ = true;
      CheckRelay();
      // Samples flushed here make pending_ non-empty, so the loop ends with true and the next call
      // finds inputDone_ and returns false. If nothing came out, false is returned at once.
      h_->converter->Flush();  // what soxr still holds
      continue;
    }
    framesRead_ += got;
    const std::size_t bytes = static_cast<std::size_t>(got) * channels * sizeof(float);
    h_->converter->Convert(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(frames_.data()), bytes));
  }
  return true;
}

}  // namespace orvake::replay
