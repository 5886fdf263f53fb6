#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/WaveConverter.h"
#include "receiver/IqReceiver.h"

namespace orvake {

// Which sound input to record from.
//
//   auto           (the default) a PulseAudio-compatible server (PulseAudio or
//                  PipeWire's pulse server) if one answers within 2 s, else the
//                  ALSA device `default`. Until one of them has worked, every
//                  new attempt chooses afresh; after that it keeps its choice.
//   pulse          the sound server's default source
//   pulse:SOURCE   the server's source named SOURCE (as `pactl list short
//                  sources` names it); a named source is never swapped for
//                  another one by the server
//   alsa           the ALSA device `default`
//   alsa:DEVICE    the ALSA device DEVICE (`hw:1,0`, `plughw:1,0`, a name from
//                  an asoundrc ...)
//   pipe:COMMAND   raw samples from the standard output of COMMAND, run by
//                  /bin/sh -c (an SDR demodulator such as rtl_fm), in the
//                  RawFormat given with --input-format
//   stdin          raw samples from the program's own standard input
//   demo[:SEED]    a simulated sky (a shower night) played in real time;
//                  SEED, a whole number, picks the sky (default 1)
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

struct InputSpec {
  // The kind's name as --input writes it ("pulse", "alsa", "pipe" ...: a
  // row of the input-kind table, see InputKind.h); empty: auto.
  std::string kind;
  // The source or device name, empty for the default one; the command of
  // pipe.
  std::string name;
  // The sky of demo.
  std::uint64_t seed = 1;
  // How the samples of the raw kinds (pipe, stdin) are laid out.
  RawFormat raw = {};
  // The folder a pipe command runs in (the station folder); empty: the
  // program's current folder. Not part of --input.
  std::string folder = {};

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

// Reads the value of `--input`: a kind's name (exact, lower case), and
// what follows its colon as that kind reads it (InputKinds() lists them:
// `pulse`, `pulse:SOURCE`, `alsa`, `alsa:DEVICE`, `pipe:COMMAND`, `stdin`,
// `demo`, `demo:SEED`). Anything else gives nullopt, which the caller
// reports as a usage error.
std::optional<InputSpec> ParseInputSpec(std::string_view text);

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

// True for the inputs of raw samples (pipe:COMMAND, stdin), whose layout
// --input-format gives.
bool IsRawInput(const InputSpec& input);

// The input as messages name it: "auto", "pulse", "pulse:SOURCE",
// "alsa:default", "alsa:DEVICE", "pipe:COMMAND", "stdin", "demo:SEED".
std::string Describe(const InputSpec& input);

}  // namespace orvake
