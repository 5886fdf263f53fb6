#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvake {

// Learns where the meteor echoes appear in the recording's audio and, on an
// I/Q input whose shift is not fixed, moves the receiver's shift so that
// they sit at the centre of the echo band. Runs on sample time: the samples
// themselves are its clock, so a recording read at full speed tracks as it
// would live.
//
// Every block of 4096 samples (half a second) it finds the strongest bin of
// the chart's 560-1200 Hz; a block whose peak stands kRiseDb above the
// band's median, and as far above what its bin held over the 4 s before
// (a steady tone is no echo), is an echo-like rise (one per kHoldOffS), kept (as a baseband
// frequency, so that a change of shift does not move it) for kWindowS seconds. Once kMinRises are
// kept, the median of their densest kClusterHz is where the echoes are. The shift then moves toward
// the one that puts them at (f1 + f2) / 2, at most kMaxHzPerMinute, and says so in one line each
// time it has moved kLineHz in all. An input that cannot retune is warned of in one line when the
// echoes sit within kEdgeHz of a band edge or outside the band.
class ShiftTracker {
 public:
  static constexpr int kBlockSamples = 4096;
  static constexpr int kRateHz = 8192;
  static constexpr double kRiseDb = 12.0;
  static constexpr double kWindowS = 900.0;
  static constexpr std::size_t kMinRises = 10;
  // After a rise, none is taken for this long.
  static constexpr double kHoldOffS = 10.0;
  // How wide the echoes' cluster is looked for.
  static constexpr double kClusterHz = 60.0;
  static constexpr double kMaxHzPerMinute = 10.0;
  static constexpr double kLineHz = 20.0;
  static constexpr double kEdgeHz = 20.0;

  // `retunes`: the input is I/Q and its shift is not fixed.
  ShiftTracker(double startShiftHz, bool retunes);
  ~ShiftTracker();
  ShiftTracker(const ShiftTracker&) = delete;
  ShiftTracker& operator=(const ShiftTracker&) = delete;

  // Takes the next samples (unsigned 8-bit, 8192/s) and the band's edges;
  // appends what is to be said, one line each, to `lines`.
  void Take(std::span<const std::uint8_t> samples, int f1Hz, int f2Hz,
            std::vector<std::string>& lines);

  double ShiftHz() const { return shiftHz_; }
  bool Retunes() const { return retunes_; }
  // Where the echoes sit in the audio, once known.
  std::optional<double> EchoesAtHz() const;
  // True while the echoes sit within kEdgeHz of an edge or outside.
  bool NearEdge() const { return nearEdge_; }
  // Samples taken so far.
  std::uint64_t SamplesTaken() const { return samples_; }

 private:
  void Block(int f1Hz, int f2Hz, std::vector<std::string>& lines);

  struct Fft;
  std::unique_ptr<Fft> fft_;
  const bool retunes_;
  double shiftHz_;
  double lastLineShiftHz_;
  bool nearEdge_ = false;
  std::uint64_t samples_ = 0;
  std::vector<float> block_;
  struct Rise {
    double atS;
    double basebandHz;
  };
  std::deque<Rise> rises_;
  // The band's bin powers of the last blocks.
  static constexpr std::size_t kHistoryBlocks = 8;
  std::array<std::vector<float>, kHistoryBlocks> history_;
  std::array<float, kHistoryBlocks> medians_{};  // the band's median, block by block
  // A block whose band median is this many times the quietest of the
  // blocks before (3 dB) rose as a whole: broad, no echo.
  static constexpr float kBroadRiseFactor = 2.0f;
  std::size_t historyNext_ = 0;
  std::size_t historyCount_ = 0;
  // Reused from block to block.
  std::vector<float> power_;
  std::vector<double> medianWork_;
  std::optional<double> echoesBasebandHz_;
};

}  // namespace orvake
