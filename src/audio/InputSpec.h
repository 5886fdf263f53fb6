#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/RawFormat.h"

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

// True for the inputs of raw samples (pipe:COMMAND, stdin), whose layout
// --input-format gives.
bool IsRawInput(const InputSpec& input);

// The input as messages name it: "auto", "pulse", "pulse:SOURCE",
// "alsa:default", "alsa:DEVICE", "pipe:COMMAND", "stdin", "demo:SEED".
std::string Describe(const InputSpec& input);

}  // namespace orvake
