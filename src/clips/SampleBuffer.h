#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace orvake::clips {

using Instant = std::chrono::system_clock::time_point;

inline constexpr int kClipRateHz = 8192;
// The sound kept at all times, so an echo's clip can begin before it did.
inline constexpr std::chrono::seconds kKeptSound{10};
// A clip runs from kBefore before the echo's start to kAfter after its end;
// of an echo longer than kLongestEcho only the first kLongestEcho are kept.
inline constexpr std::chrono::seconds kBefore{2};
inline constexpr std::chrono::seconds kAfter{2};
inline constexpr std::chrono::seconds kLongestEcho{60};
// Blocks whose instants differ from where the sample count puts them by
// more than this do not follow each other (samples were lost, the clock was
// set): a clip never spans such a break.
inline constexpr std::chrono::milliseconds kBreakTolerance{50};

// The instant `samples` samples after `first`, to the nanosecond.
Instant SampleInstant(Instant first, std::int64_t samples);

// The sound of one echo: unsigned 8-bit samples at kClipRateHz.
struct Clip {
  Instant echoStart{};    // the echo's logged start
  Instant echoEnd{};      // its logged end
  Instant firstSample{};  // the instant of samples[0]
  std::vector<std::uint8_t> samples;
  // The clip is shorter than asked at its start or its end: the sound before
  // was no longer kept, or a break or the end of the input came first.
  bool cut = false;
};

// Keeps the last kKeptSound of samples with the instant of each block's first
// sample, and cuts each echo's clip out of them: from kBefore before the
// echo's start to kAfter after its end (at most kLongestEcho of the echo). An
// echo that began is held from its start on, so its clip is whole however
// late its end is told; the clip is handed out once the sound up to kAfter
// past the end has arrived.
//
// Feed it in the input's order: Push() for every block, EchoBegan() when an
// echo's first second reached the threshold, EchoEnded() when it ended (a
// call without EchoBegan() is taken as both, the sound kept then being all
// there is). Memory is bounded: the kept sound plus at most
// kBefore + kLongestEcho + kAfter per echo still open.
class SampleBuffer {
 public:
  // One block of samples whose first sample was taken at `firstSample`.
  void Push(std::span<const std::uint8_t> samples, Instant firstSample);
  void EchoBegan(Instant start);
  void EchoEnded(Instant start, Instant end);
  // The clips complete since the last call, in order of their echoes.
  std::vector<Clip> TakeClips();
  // The end of the input: every echo told so far is handed out with the
  // sound there is (an echo not ended ends at the last sample).
  std::vector<Clip> Finish();

  // Samples kept now (for tests of the memory bound).
  std::size_t KeptSamples() const { return kept_.size(); }

 private:
  struct Pending {
    Instant start{};
    std::optional<Instant> end;
    std::int64_t fromIndex = 0;  // first sample of the clip, in stream indices
    std::int64_t toIndex = 0;    // one past its last (set once the end is known)
    Instant firstSample{};
    std::vector<std::uint8_t> samples;
    bool cut = false;
  };

  // The stream index of the sample taken at `t` (by the block holding it).
  std::int64_t IndexAt(Instant t) const;
  void Open(Instant start);
  void Fill(Pending& p);
  void Close(Pending& p);
  void Break();

  std::deque<std::uint8_t> kept_;
  std::int64_t keptFrom_ = 0;  // stream index of kept_.front()
  std::int64_t pushed_ = 0;    // stream index one past the last sample
  // (stream index, instant) of each kept block's first sample.
  std::deque<std::pair<std::int64_t, Instant>> blocks_;
  std::deque<Pending> pending_;
  std::vector<Clip> done_;
};

}  // namespace orvake::clips
