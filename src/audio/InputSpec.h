#pragma once

#include <optional>
#include <string>
#include <string_view>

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
struct InputSpec {
  enum class Backend { kAuto, kPulse, kAlsa };

  Backend backend = Backend::kAuto;
  // The source or device name; empty for the default one.
  std::string name;

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

// Reads `pulse`, `pulse:SOURCE`, `alsa` or `alsa:DEVICE` (the value of
// `--input`). The back-end's name is exact (lower case); a name after the
// colon must not be empty. Anything else gives nullopt, which the caller
// reports as a usage error.
std::optional<InputSpec> ParseInputSpec(std::string_view text);

// The input as messages name it: "auto", "pulse", "pulse:SOURCE",
// "alsa:default", "alsa:DEVICE".
std::string Describe(const InputSpec& input);

}  // namespace orvake
