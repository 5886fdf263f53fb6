#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvake {

// Which capture back-end records, and from which source or device.
struct InputSpec {
  enum class Backend { kAuto, kPulse, kAlsa };
  Backend backend = Backend::kAuto;
  // The pulse source or the ALSA device; empty: the default one.
  std::string name;
};

// "pulse", "pulse:SOURCE", "alsa" or "alsa:DEVICE" (the --input option).
// Anything else, an empty name after the colon included, gives nothing.
std::optional<InputSpec> ParseInputSpec(std::string_view text);

}  // namespace orvake
