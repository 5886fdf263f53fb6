#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/WaveConverter.h"
#include "receiver/IqReceiver.h"

namespace orvake {

// How raw samples are laid out: those of --input pipe: and stdin, and a raw
// recording that orvake-replay reads.
struct RawFormat {
  WaveConverter::SampleFormat encoding = WaveConverter::SampleFormat::Int16;
  int rateHz = 48'000;
  int channels = 1;
  // Set for I/Q samples (then `encoding` and `channels` do not apply): the
  // station's own receiver takes their upper sideband (receiver/IqReceiver.h).
  std::optional<IqLayout> iq = {};
  // --iq-shift: a signal at baseband F becomes the audio tone F - shift.
  // Given, it is fixed; otherwise it starts at 0.
  std::optional<double> iqShiftHz = {};

  friend bool operator==(const RawFormat&, const RawFormat&) = default;
};

// Reads `ENC:RATE[:CHANNELS]` (the value of `--input-format`): ENC one of u8,
// s16le, s32le, f32le; RATE and CHANNELS within what the converter takes;
// or `IQ:RATE`, IQ one of cu8, cs8, cs16le, cf32le and RATE within what the
// receiver takes.
// The error (one line) when it is wrong.
struct RawFormatResult {
  std::optional<RawFormat> format;
  std::string error;
};
RawFormatResult ParseRawFormat(std::string_view text);

// Reads the value of `--iq-shift`: hertz, -100000 to 100000, a decimal
// number ("150", "-37.5"); nullopt for anything else.
std::optional<double> ParseIqShift(std::string_view text);

}  // namespace orvake
