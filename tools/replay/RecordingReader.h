#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/RawFormat.h"
#include "receiver/ShiftTracker.h"

namespace orvake::replay {

inline constexpr int kTargetRateHz = 8192;

// What the recording's header says.
struct RecordingInfo {
  std::int64_t frames = 0;  // per channel, at the file's own rate
  int sampleRateHz = 0;
  int channels = 0;
  int format = 0;  // libsndfile format word (container | sample format)
  // The frames the header announces, when it says (0: it does not). A WAV
  // cut short announces more than libsndfile's `frames`, which only counts
  // what the file holds.
  std::int64_t announcedFrames = 0;
  // Length of the sound in seconds: frames / sampleRateHz.
  double DurationSeconds() const {
    return sampleRateHz > 0 ? static_cast<double>(frames) / sampleRateHz : 0.0;
  }
  // Samples that the conversion to 8192 samples/s is expected to give.
  std::int64_t ExpectedSamples() const;
};

// A recording in any format libsndfile reads, delivered as the sound card
// would deliver it, through the live program's WaveConverter: mono (channels
// averaged), 8192 samples/s (soxr unless the file already has that rate),
// unsigned 8-bit with 128 as the zero line. An 8192 samples/s mono unsigned
// 8-bit file passes through byte for byte. Memory does not depend on the
// recording's length or on what its header claims.
//
// "-" reads standard input. A FIFO, a pipe or a device is read through a
// relay that polls with a short time-out, so a reader that waits for a writer
// or for data ends within a fraction of a second once `cancel` is set.
// Not thread-safe apart from Abort(); one reader per thread.
class RecordingReader {
 public:
  // `displayName` is how error messages name the file. Throws ReplayError for
  // a missing or unreadable file, for one that holds no readable sound or
  // has a sample rate that cannot carry the 560-1200 Hz band, and
  // Interrupted when `cancel` is set while it waits.
  //
  // With `raw`, the file is headerless samples laid out as it says (the
  // value of --input-format): audio through the converter, I/Q through the
  // station's receiver (receiver/IqReceiver.h); its frames are I/Q pairs.
  RecordingReader(const std::filesystem::path& path, std::string displayName,
                  const std::atomic<bool>* cancel = nullptr, const RawFormat* raw = nullptr);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  const RecordingInfo& Info() const { return info_; }
  // True when the bytes of the file are the samples.
  bool PassesThrough() const { return passThrough_; }

  // Fills `out` with the next samples; returns how many. Fewer than
  // out.size() only at the end of the recording, 0 after it. Throws
  // ReplayError on a read or conversion error, Interrupted once `cancel` is
  // set while it waits for input.
  std::size_t Read(std::span<std::uint8_t> out);

  // For an I/Q recording: learns where its echoes sit, on its own samples,
  // and (unless --iq-shift fixed the shift) moves the shift to keep them at
  // the centre of the band f1-f2, as the live station does; `say` gets the
  // lines the live station writes. Nothing for other recordings.
  void TrackEchoes(int f1Hz, int f2Hz, std::function<void(const std::string&)> say);

  // Ends a wait for input from another thread: Read then sees the end.
  void Abort();

  // Frames read so far, per channel, at the file's own rate.
  // After the end: empty when the whole announced sound was read, otherwise
  // how much was announced and how much was read.
  std::string Shortfall() const;

 private:
  struct Handles;

  // Produces the next samples into pending_; false at the end.
  bool Produce();
  bool ProduceRaw();
  void CheckRelay();

  std::string name_;
  RecordingInfo info_;
  bool passThrough_ = false;
  bool inputDone_ = false;
  std::int64_t framesRead_ = 0;
  std::unique_ptr<Handles> h_;
  std::vector<float> frames_;  // interleaved input chunk
  std::vector<std::uint8_t> pending_;
  int rawFd_ = -1;  // a raw file's bytes, when `raw` was given
  std::size_t rawFrameBytes_ = 0;
  std::size_t rawCarry_ = 0;  // bytes of a frame cut by the last read
  std::vector<std::uint8_t> rawBytes_;
  bool fixedShift_ = false;
  bool rawPipe_ = false;  // a raw recording of unknown length
  std::unique_ptr<ShiftTracker> tracker_;
  int trackF1Hz_ = 0;
  int trackF2Hz_ = 0;
  std::function<void(const std::string&)> say_;
  std::vector<std::string> lines_;
  std::size_t pendingPos_ = 0;
};

}  // namespace orvake::replay
