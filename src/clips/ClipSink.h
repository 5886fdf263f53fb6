#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clips/ClipWriter.h"
#include "clips/SampleBuffer.h"
#include "echo/EchoSink.h"

namespace orvake::clips {

// The station's output of per-echo evidence: every block's samples into a
// SampleBuffer, and each echo's clip, once its sound is complete, to
// `writers` writer threads (one is plenty live; a replay, which hands over an
// hour's clips in a fraction of a second, takes more), each of which finds its onset, draws its picture and writes both
// files (ClipWriter). The block thread only copies samples and hands clips
// over; nothing it does waits on the disk, except when the writer has
// kQueueLimit clips waiting and `waitWhenFull` is set (the replay, which may
// then wait rather than lose one). At the end of the observation every clip
// of an echo told so far is cut from the sound there is and the writer
// finishes them all before the sink goes on. A clip that cannot be written
// is one line to `report`, always told on the block thread (at the next
// block, or at the end); the other clips go on.
class ClipSink final : public EchoSink {
 public:
  // What the clip's label says of the station now: prefix, band and gain.
  using Label = std::function<ClipLabel()>;
  using Report = std::function<void(const std::string&)>;

  // Clips waiting for the writer at most; beyond it a clip waits (or, live,
  // is lost with a line).
  static constexpr std::size_t kQueueLimit = 32;

  ClipSink(std::filesystem::path dir, Label label, Report report, bool waitWhenFull = false,
           int writers = 1);
  ~ClipSink() override;
  ClipSink(const ClipSink&) = delete;
  ClipSink& operator=(const ClipSink&) = delete;

  void OnBlock(const BlockEvent& block) override;
  void OnEchoBegan(const EchoBeganEvent& echo) override;
  void OnEchoEnded(const EchoEndedEvent& echo) override;
  void OnFinished(TimePoint instant) override;

  // Clips written and clips that failed or were lost, so far.
  std::int64_t Written() const;
  std::int64_t Failed() const;

 private:
  struct Job {
    Clip clip;
    ClipLabel label;
  };

  // The instant of the block's first sample by the sample count (see
  // ClipSink.cpp).
  Instant Stamp(const BlockEvent& block);
  void HandOver(std::vector<Clip> clips);
  void Work();
  void WriteOne(Job& job);
  void ReportLines();

  ClipWriter writer_;
  Label label_;
  Report report_;
  bool waitWhenFull_;
  SampleBuffer buffer_;
  std::optional<Instant> anchor_;  // the instant of the sample counted from
  std::int64_t sinceAnchor_ = 0;   // samples since

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the writer: a job, or the end
  std::condition_variable idle_;  // the block thread: room, or all written
  std::deque<Job> queue_;
  int busy_ = 0;  // jobs the writers hold
  bool stop_ = false;
  std::vector<std::string> lines_;
  std::int64_t written_ = 0;
  std::int64_t failed_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace orvake::clips
