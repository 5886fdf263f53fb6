#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvake {

// How interleaved I/Q samples are laid out: I first, then Q, little-endian.
enum class IqLayout {
  kCu8,     // unsigned 8-bit, 127.5 is zero (an RTL-SDR's raw samples)
  kCs8,     // signed 8-bit
  kCs16le,  // signed 16-bit
  kCf32le,  // 32-bit float, full scale 1.0
};

// "cu8", "cs8", "cs16le", "cf32le"; nullopt for any other name.
std::optional<IqLayout> ParseIqLayout(std::string_view name);
const char* IqLayoutName(IqLayout layout);
// Bytes of one I/Q pair.
std::size_t IqPairBytes(IqLayout layout);

// The station's own receiver: turns I/Q samples at `inputRateHz` into the
// recording's audio, the upper sideband at 8192 samples/s.
//
// A signal at baseband frequency F (Hz, relative to the tuning) becomes the
// audio tone F - S, S being the shift (SetShiftHz). The chain: the shift by
// a double-precision phasor at the input rate; liquid-dsp's multi-stage
// resampler down to 16384 complex samples/s (80 dB stop band); a complex
// Kaiser band-pass at 16384/s (its taps from liquid-dsp's design) that keeps
// audio 200-3900 Hz of the upper sideband, decimated by 2; the real part.
// The lower sideband (F < S) and everything that could fold into the audio
// are 60 dB down or more.
//
// The audio's scale keeps wide-band noise at the same audio level whatever
// the input rate: the amplitude is multiplied by sqrt(inputRateHz / 8192)
// (a full-band noise of -20 dBFS gives about 8 of 127 steps RMS).
class IqReceiver {
 public:
  static constexpr int kMinRateHz = 48'000;
  static constexpr int kMaxRateHz = 3'200'000;
  static constexpr int kAudioRateHz = 8192;
  // The upper sideband's audio passes between these (within 0.1 dB).
  static constexpr double kPassLowHz = 200.0;
  static constexpr double kPassHighHz = 3900.0;

  // Receives audio samples at 8192/s: floats (a tone of amplitude 1 at the
  // input gives amplitude sqrt(inputRateHz/8192) here).
  using AudioSink = std::function<void(std::span<const float> audio)>;

  // Throws orvake::Error for a rate outside kMinRateHz..kMaxRateHz.
  IqReceiver(IqLayout layout, int inputRateHz, double shiftHz, AudioSink sink);
  ~IqReceiver();
  IqReceiver(const IqReceiver&) = delete;
  IqReceiver& operator=(const IqReceiver&) = delete;

  // Takes the next bytes as they come (a pair may be cut between calls).
  void Receive(std::span<const std::uint8_t> bytes);
  // Takes the next pairs, already as complex floats (full scale 1.0).
  void ReceiveComplex(std::span<const float> interleaved);

  // Changes the shift from the next sample on, without a jump in phase.
  void SetShiftHz(double shiftHz);
  double ShiftHz() const;
  // Input pairs taken so far: the receiver's own sample time.
  std::uint64_t PairsTaken() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An IqReceiver whose audio is the recording's format: unsigned 8-bit, 128
// is zero, clipped at 0 and 255. Passes it on in the pieces it comes in.
class IqToWave {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t> samples)>;
  IqToWave(IqLayout layout, int inputRateHz, double shiftHz, Sink sink);
  void Receive(std::span<const std::uint8_t> bytes) { receiver_.Receive(bytes); }
  IqReceiver& Receiver() { return receiver_; }

 private:
  void Put(std::span<const float> audio);
  Sink sink_;
  std::vector<std::uint8_t> out_;
  IqReceiver receiver_;
};

}  // namespace orvake
